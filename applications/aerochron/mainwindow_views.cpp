#include "mainwindow.h"

// Render views, the camera and window events.

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    QMainWindow::keyReleaseEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
}

void MainWindow::setInfraRed(bool) {}
void MainWindow::setInfraRedIntegrationFactors(float, float, float) {}
void MainWindow::lookAtSun() {}
void MainWindow::lookAtMoon() {}
void MainWindow::resetCamera() {}
void MainWindow::setCameraSpeed(float) {}
void MainWindow::generateColours(unsigned) {}
void MainWindow::on_glWidget_viewUpdated() {}
void MainWindow::on_OpenGL_toggled() {}
void MainWindow::on_directX11_toggled() {}
void MainWindow::on_directX11Oculus_toggled() {}
void MainWindow::on_directX11Distortion_toggled() {}
void MainWindow::on_oculusVR_toggled() {}
void MainWindow::timeChanged() {}
void MainWindow::propertiesChanged() {}
void MainWindow::update3dViews() {}
void MainWindow::receiveKeyReleased(QKeyEvent*) {}
