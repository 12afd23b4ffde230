/*
 * Fills one surface format and installs it as the default, from which DeviceManager::Initialize
 * later starts its own.
 */
#include "applications/aerochron/openglsetup.h"

#include <QCoreApplication>
#include <QSurfaceFormat>

void SetEditorOpenGLDefaults()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    // Makes Qt create the global share context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
