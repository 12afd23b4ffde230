/*
 * Pointer and key events are stored as plain state, and two paths turn that state into camera
 * motion. A right drag acts at once: OnPointerMove takes the difference from the stored position
 * and Turn rotates the camera. Held keys only set flags, so they have no effect until Update is
 * called with the elapsed time; it makes a velocity from the flags, or lets the old one decay, and
 * moves the camera through MoveTo, which clamps the height.
 */
#include "mousehandler.h"

#include "platform/base/runtimeerror.h"

#include <algorithm>
#include <cmath>

using orvel::math::Vector3;

namespace
{
// Radians the view turns per pixel of drag at a 90 degree field of view (narrower views turn slower).
constexpr float kTurnPerPixel = 0.005f;
// The steepest the view looks up or down, radians from the horizon.
constexpr float kMaxElevation = 1.5533f; // 89 degrees
// Below this speed (metres per second) a decaying motion has stopped.
constexpr float kRestSpeed = 1.0e-3f;
// Qt's button values.
constexpr int kLeftButton = 1, kRightButton = 2;

bool Finite(float v) { return std::isfinite(v); }
} // namespace

MouseHandler::MouseHandler(QObject* parent) : QObject(parent)
{
    camera.SetPosition(Vector3(0.0f, 0.0f, 800.0f));
    camera.LookInDirection(Vector3(0.0f, 1.0f, 0.0f));
}

void MouseHandler::getMousePosition(int& x, int& y) const
{
    x = mouseX;
    y = mouseY;
}

void MouseHandler::setAltitudeRange(float minimum, float maximum)
{
    if (!Finite(minimum) || !Finite(maximum))
    {
        ORVEL_WARN("Camera altitude range ignored: " << minimum << " to " << maximum);
        return;
    }
    // Sorting the bounds keeps minAltitude at or below maxAltitude, which std::clamp in MoveTo
    // requires. Given 500 and 0, the range becomes 0 to 500 and a camera at 800 m drops to 500 m
    // at once.
    minAltitude = std::min(minimum, maximum);
    maxAltitude = std::max(minimum, maximum);
    if (MoveTo(camera.GetPosition()))
        emit updateViews();
}

void MouseHandler::SetCameraDamping(float ratePerSecond)
{
    if (!Finite(ratePerSecond) || ratePerSecond < 0.0f)
    {
        ORVEL_WARN("Camera damping ignored: " << ratePerSecond);
        return;
    }
    damping = ratePerSecond;
}

// A new speed applies from the next Update with a key held; a motion already decaying keeps its
// own velocity.
void MouseHandler::setSpeed(float metresPerSecond)
{
    if (!Finite(metresPerSecond) || metresPerSecond < 0.0f)
    {
        ORVEL_WARN("Camera speed ignored: " << metresPerSecond);
        return;
    }
    speed = metresPerSecond;
}

// Forward and back follow the full view direction, so moving forward while looking down also loses
// height. Several keys add up to a vector longer than 1, which Update normalises.
Vector3 MouseHandler::HeldDirection() const
{
    Vector3 direction;
    const Vector3 view = camera.GetViewDirection();
    const Vector3 side = camera.GetRight();
    if (forward)
        direction += view;
    if (back)
        direction -= view;
    if (right)
        direction += side;
    if (left)
        direction -= side;
    if (up)
        direction += Vector3(0.0f, 0.0f, 1.0f);
    if (down)
        direction -= Vector3(0.0f, 0.0f, 1.0f);
    return direction;
}

bool MouseHandler::MoveTo(Vector3 position)
{
    position.z = std::clamp(position.z, minAltitude, maxAltitude);
    if (position == camera.GetPosition())
        return false;
    camera.SetPosition(position);
    return true;
}

void MouseHandler::Update(float seconds)
{
    // NaN, zero and negative steps end here, before they can reach the velocity or the position.
    if (!Finite(seconds) || seconds <= 0.0f)
        return;
    const Vector3 direction = HeldDirection();
    // Held keys replace the velocity outright, with no build-up. Normalising keeps diagonals at
    // the set speed: forward plus right has length 1.41 and still moves at 100 m/s when speed is
    // 100. The length test keeps Unit away from a zero vector.
    if (direction.LengthSquared() > 1.0e-12f)
        velocity = direction.Unit() * speed;
    else if (velocity != Vector3())
    {
        // A decay past e^-80 is a stop: exp would underflow there and set errno, which the editor's tick
        // reports as a warning on every call.
        const float decay = damping * seconds;
        // With damping 100 and a step of 0.016 s, decay is 1.6 and 100 m/s falls to about 20. The
        // default damping of 1e12 passes 80 in any ordinary step and stops at once.
        velocity = decay < 80.0f ? velocity * std::exp(-decay) : Vector3();
        // An exponential only approaches zero, so without this cut a finished glide would go on
        // moving the camera by tiny amounts.
        if (velocity.Length() < kRestSpeed)
            velocity = Vector3();
    }
    if (velocity == Vector3())
        return;
    // This stays unclamped so that the height comparison below can tell whether MoveTo cut it.
    // Climbing at 100 m/s from 9980 m for 0.5 s wants 10030 m and gets 10000 m; only the vertical
    // speed is dropped, and sideways motion goes on.
    const Vector3 wanted = camera.GetPosition() + velocity * seconds;
    const bool moved = MoveTo(wanted);
    // Motion into a bound of the altitude range ends there.
    if (camera.GetPosition().z != wanted.z)
        velocity.z = 0.0f;
    if (moved)
        emit updateViews();
}

void MouseHandler::Turn(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    // A 100 pixel drag turns 0.5 radians at 90 degrees and 0.25 at 45.
    const float rate = kTurnPerPixel * getFov() / 90.0f;
    const Vector3 view = camera.GetViewDirection();
    // The heading is counted anticlockwise from east, so a drag to the right subtracts. Since the
    // elevation stops short of vertical, x and y are not both zero after a turn and the heading
    // stays defined.
    const float heading = std::atan2(view.y, view.x) - float(dx) * rate;
    // The inner clamp guards asin against a z that rounding has pushed just past 1, which would
    // give NaN. Widget y grows downwards, so a positive dy lowers the view.
    const float elevation = std::clamp(std::asin(std::clamp(view.z, -1.0f, 1.0f)) - float(dy) * rate,
                                       -kMaxElevation, kMaxElevation);
    const Vector3 turned(std::cos(elevation) * std::cos(heading), std::cos(elevation) * std::sin(heading),
                         std::sin(elevation));
    camera.LookInDirection(turned);
    emit updateViews();
}

void MouseHandler::OnButtonDown(int button, int x, int y)
{
    if (button == kLeftButton)
        leftButton = true;
    else if (button == kRightButton)
        rightButton = true;
    mouseX = x;
    mouseY = y;
}

void MouseHandler::OnButtonUp(int button, int x, int y)
{
    if (button == kLeftButton)
        leftButton = false;
    else if (button == kRightButton)
        rightButton = false;
    mouseX = x;
    mouseY = y;
}

void MouseHandler::OnDoubleClick(int, int x, int y)
{
    mouseX = x;
    mouseY = y;
}

// The position is stored with or without a button down, so a drag starts from the latest point and
// does not jump.
void MouseHandler::OnPointerMove(int x, int y)
{
    const int dx = x - mouseX, dy = y - mouseY;
    mouseX = x;
    mouseY = y;
    if (rightButton)
        Turn(dx, dy);
}

void MouseHandler::OnWheel(int) {}

void MouseHandler::OnKey(unsigned int key, bool pressed, bool)
{
    // Letters in either case: native codes of some systems are lower case, others upper case.
    if (key >= 'a' && key <= 'z')
        key -= 'a' - 'A';
    switch (key)
    {
    case 'W':
        forward = pressed;
        break;
    case 'S':
        back = pressed;
        break;
    case 'A':
        left = pressed;
        break;
    case 'D':
        right = pressed;
        break;
    case 'Q':
        down = pressed;
        break;
    case 'E':
        up = pressed;
        break;
    default:
        break;
    }
}
