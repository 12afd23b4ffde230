#pragma once
// Objects that hold OpenGL names made on a render platform's context.
//
// OpenGL names belong to a context: they may be freed only while that context is current, and they mean
// nothing once it is gone. Every object that holds names registers with the platform that made it. When the
// platform's device objects are invalidated, and before the platform goes, it frees every registered object's
// names (or, when its context is no longer current, forgets them without a GL call); as it goes it also
// detaches the objects, so that an object deleted after its platform frees only memory.

namespace orvel::opengl
{
class RenderPlatform;

class DeviceObject
{
public:
    explicit DeviceObject(RenderPlatform* platform);
    virtual ~DeviceObject();
    DeviceObject(const DeviceObject&) = delete;
    DeviceObject& operator=(const DeviceObject&) = delete;

    // The platform that made the object; null once that platform is gone.
    RenderPlatform* GetGLPlatform() const { return glPlatform; }
    // True when the object may make GL calls: its platform exists and has its device objects.
    bool CanUseGL() const;
    // Frees the object's OpenGL names (glAvailable) or forgets them without a GL call; the object stays
    // usable and makes new names when used again on a restored platform.
    virtual void ReleaseGL(bool glAvailable) = 0;

protected:
    RenderPlatform* glPlatform;

private:
    friend class RenderPlatform;
};
} // namespace orvel::opengl
