#pragma once
// The receiver of a view's mouse and keyboard input. Buttons are Qt mouse-button values; positions are
// widget pixels; keys are native virtual keys.
class MouseInputInterface
{
public:
    virtual void OnButtonUp(int button, int x, int y) = 0;
    virtual void OnButtonDown(int button, int x, int y) = 0;
    virtual void OnDoubleClick(int button, int x, int y) = 0;
    virtual void OnPointerMove(int x, int y) = 0;
    virtual void OnWheel(int delta) = 0;
    virtual void OnKey(unsigned int key, bool pressed, bool alt) = 0;

protected:
    ~MouseInputInterface() = default;
};
