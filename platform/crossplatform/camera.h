#pragma once
// Cameras: position and orientation in world metres (x east, y north, z up), field of view, the view
// settings a renderer reads, and the projection matrices.
//
// Matrices follow cubemaths.h: row-vector convention (p' = p M, translation in elements 12..14),
// right-handed view space looking down -z, depth 0..1 with 0 at the near plane for ordinary
// projections and 1 at the near plane for depth-reversed ones; a far distance of 0 (or below, or not
// finite) gives an infinite far plane.
//
// Camera orientation: the quaternion turns camera axes into world axes. The camera looks along its
// -z axis with its +y axis up and +x to the right, so the identity orientation looks straight down
// (world -z) with north (world +y) at the top of the view.
#include "platform/math/matrix4x4.h"
#include "platform/math/quaternion.h"
#include "platform/math/vector3.h"

namespace orvel::crossplatform
{
// The view settings a camera reports to the renderers.
struct CameraViewStruct
{
    float exposure = 1.0f;
    float gamma = 0.44f;
    // 1: the depth-reversed projection; anything else: the ordinary projection.
    int depthStyle = 1;
    float nearZ = 1.0f; // metres
    float farZ = 0.0f;  // metres; 0 means an infinite far plane
};

// What a renderer asks of a camera.
class CameraOutputInterface
{
public:
    virtual ~CameraOutputInterface() = default;
    virtual math::Matrix4x4 MakeViewMatrix() const = 0;
    // Projections for a view of the given aspect (width / height).
    virtual math::Matrix4x4 MakeProjectionMatrix(float aspect) const = 0;
    virtual math::Matrix4x4 MakeDepthReversedProjectionMatrix(float aspect) const = 0;
    virtual const CameraViewStruct& GetCameraViewStruct() const = 0;
    virtual void SetCameraViewStruct(const CameraViewStruct& settings) = 0;
};

class Camera : public CameraOutputInterface
{
public:
    Camera() = default;

    // Perspective projections from full horizontal and vertical fields of view (radians, each in
    // (0, pi)) and near and far distances (metres). Invalid angles or a near distance that is not
    // positive and finite are reported and give the identity; a far distance in (0, near] is reported
    // and treated as infinite.
    static math::Matrix4x4 MakeProjectionMatrix(float fovHorizontal, float fovVertical, float nearZ, float farZ);
    static math::Matrix4x4 MakeDepthReversedProjectionMatrix(float fovHorizontal, float fovVertical, float nearZ,
                                                             float farZ);
    // Both of the above, and their left-handed forms (view looking down +z).
    static math::Matrix4x4 MakePerspectiveMatrix(float fovHorizontal, float fovVertical, float nearZ, float farZ,
                                                 bool reverseDepth, bool rightHanded);

    // Position in world metres. A non-finite position is reported and ignored.
    void SetPosition(const math::Vector3& position);
    const math::Vector3& GetPosition() const { return position; }
    // Orientation; normalised on the way in. A zero-length or non-finite quaternion is reported and
    // ignored.
    void SetOrientation(const math::Quaternion& orientation);
    const math::Quaternion& GetOrientation() const { return orientation; }
    // Turns the camera to look along `direction` with `up` as near the top of the view as it can be
    // (world +y when the two are parallel). A zero or non-finite direction is reported and ignored.
    void LookInDirection(const math::Vector3& direction, const math::Vector3& up = math::Vector3(0.0f, 0.0f, 1.0f));
    // The camera's axes in world space.
    math::Vector3 GetRight() const;
    math::Vector3 GetUp() const;
    math::Vector3 GetViewDirection() const;

    // Horizontal field of view in degrees; clamped into [1, 179] (a change by the clamp, or a value that
    // is not finite, is reported; a non-finite value is ignored).
    void SetHorizontalFieldOfViewDegrees(float degrees);
    float GetHorizontalFieldOfViewDegrees() const { return horizontalFovDegrees; }
    // The vertical field of view (radians) of a view of the given aspect (width / height).
    float GetVerticalFieldOfView(float aspect) const;

    // The world direction (unit) through a point of the view: x and y run 0..1 from the top-left
    // corner (as mouse positions divided by the view's width and height).
    math::Vector3 ScreenPositionToDirection(float x, float y, float aspect) const;

    // CameraOutputInterface
    math::Matrix4x4 MakeViewMatrix() const override;
    math::Matrix4x4 MakeProjectionMatrix(float aspect) const override;
    math::Matrix4x4 MakeDepthReversedProjectionMatrix(float aspect) const override;
    const CameraViewStruct& GetCameraViewStruct() const override { return viewSettings; }
    void SetCameraViewStruct(const CameraViewStruct& settings) override { viewSettings = settings; }

private:
    // An aspect that is not positive and finite is reported and 1 is used.
    static float SafeAspect(float aspect);

    math::Vector3 position;
    math::Quaternion orientation;
    float horizontalFovDegrees = 90.0f;
    CameraViewStruct viewSettings;
};
} // namespace orvel::crossplatform
