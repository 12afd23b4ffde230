#pragma once
// Support of the render-view tests: reading a texture of the GPU device back, a widget's frame as the
// same rows, a view widget whose paints are counted, and showing a widget until it is exposed.
#include "devicemanager.h"
#include "renderviewwidget.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLWidget>
#include <QTest>
#include <vector>

namespace aerochron::test
{
// The RGB bytes of an image, bottom row first (the order of a GL texture).
using Pixels = std::vector<unsigned char>;

// Reads an RGBA8 texture of the device's share group on the device (under the guard).
inline Pixels ReadDeviceTexture(QOpenGLContext* device, unsigned int texture, int width, int height)
{
    orvel::opengl::ScopedDeviceContext guard(device);
    if (!guard.IsCurrent() || !texture)
        return {};
    QOpenGLExtraFunctions* gl = device->extraFunctions();
    GLuint fbo = 0;
    gl->glGenFramebuffers(1, &fbo);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<unsigned char> rgba(size_t(width) * height * 4);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &fbo);
    Pixels rgb;
    rgb.reserve(size_t(width) * height * 3);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    return rgb;
}

// A frame of the widget (a paint, as grabFramebuffer makes one), as ReadDeviceTexture gives a texture.
inline Pixels GrabWidget(QOpenGLWidget& widget)
{
    const QImage image = widget.grabFramebuffer().convertToFormat(QImage::Format_RGB888).mirrored();
    widget.doneCurrent();
    Pixels rgb;
    for (int y = 0; y < image.height(); ++y)
        rgb.insert(rgb.end(), image.constScanLine(y), image.constScanLine(y) + image.width() * 3);
    return rgb;
}

inline bool Uniform(const Pixels& pixels)
{
    for (size_t i = 3; i < pixels.size(); ++i)
        if (pixels[i] != pixels[i % 3])
            return false;
    return true;
}

// The view widget with its paints counted.
class CountingRenderView : public RenderViewWidget
{
public:
    using RenderViewWidget::RenderViewWidget;
    int paints = 0;

protected:
    void paintGL() override
    {
        ++paints;
        RenderViewWidget::paintGL();
    }
};

// Shows the widget at the size and waits until the window system has exposed it.
inline void ShowExposed(QWidget& widget, int width, int height)
{
    widget.resize(width, height);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
}
} // namespace aerochron::test
