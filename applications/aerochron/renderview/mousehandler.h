#pragma once
// Turns the render view's mouse and keyboard input into camera motion. One per run: it owns the run's
// camera (world metres, x east, y north, z up), which starts 800 m up, looking north along the horizon.
//
// Controls: dragging with the right button turns the view (the view follows the pointer: right turns
// right, down looks down; the view never tips over the zenith or the nadir); W, A, S and D move forward
// (along the view), left, back and right, Q and E down and up (along world z), at the set speed, while
// held. Once no key is held, motion decays at the damping rate (per second). The camera's height stays
// inside the altitude range. updateViews is sent whenever the camera moved or turned.
#include "applications/aerochron/mouseinputinterface.h"
#include "platform/crossplatform/camera.h"
#include "platform/math/vector3.h"

#include <QObject>

class MouseHandler : public QObject, public MouseInputInterface
{
    Q_OBJECT

public:
    explicit MouseHandler(QObject* parent = nullptr);

    orvel::crossplatform::Camera* GetCamera() { return &camera; }
    // Advances the camera's motion by `seconds` (0 or more).
    void Update(float seconds);
    // The pointer's last position in the view, in widget pixels.
    void getMousePosition(int& x, int& y) const;
    bool getLeftButton() const { return leftButton; }
    // The lowest and highest camera height in metres (given in either order); the camera is moved inside
    // at once. Values that are not finite are ignored, with a warning.
    void setAltitudeRange(float minimum, float maximum);
    // The rate per second at which motion decays once no key is held: 1e12 stops at once, 100 glides for
    // a few hundredths of a second. Negative and non-finite rates are ignored, with a warning.
    void SetCameraDamping(float ratePerSecond);
    float GetCameraDamping() const { return damping; }
    // The speed of the keys' motion, metres per second (negative and non-finite values are ignored, with a
    // warning).
    void setSpeed(float metresPerSecond);
    float GetSpeed() const { return speed; }
    // The camera's horizontal field of view in degrees (the camera keeps it within 1 to 179).
    float getFov() const { return camera.GetHorizontalFieldOfViewDegrees(); }
    void setFov(float degrees) { camera.SetHorizontalFieldOfViewDegrees(degrees); }

    // MouseInputInterface
    void OnButtonUp(int button, int x, int y) override;
    void OnButtonDown(int button, int x, int y) override;
    void OnDoubleClick(int button, int x, int y) override;
    void OnPointerMove(int x, int y) override;
    void OnWheel(int delta) override;
    void OnKey(unsigned int key, bool pressed, bool alt) override;

signals:
    void updateViews();

private:
    // The keys' direction of motion (not normalised); zero when no key, or opposite keys, are held.
    orvel::math::Vector3 HeldDirection() const;
    // Turns the view by the pointer's motion, in pixels.
    void Turn(int dx, int dy);
    // Moves the camera to `position` clamped into the altitude range; true when it moved.
    bool MoveTo(orvel::math::Vector3 position);

    orvel::crossplatform::Camera camera;
    orvel::math::Vector3 velocity;
    float speed = 100.0f;
    float damping = 1.0e12f;
    float minAltitude = -10.0f;
    float maxAltitude = 10000.0f;
    int mouseX = 0, mouseY = 0;
    bool leftButton = false;
    bool rightButton = false;
    // Held keys: forward, back, left, right, down, up.
    bool forward = false, back = false, left = false, right = false, down = false, up = false;
};
