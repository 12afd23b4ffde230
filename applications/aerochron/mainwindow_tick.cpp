#include "mainwindow.h"

// The frame tick and playback.

void MainWindow::Idle() {}
void MainWindow::AutoSave() {}
void MainWindow::updateProfiling() {}
void MainWindow::on_actionPlay_toggled() {}
void MainWindow::on_actionStep_triggered() {}
void MainWindow::on_actionInteractiveCloudTool_changed() {}
void MainWindow::on_actionVortexTool_changed() {}
void MainWindow::tick(float) {}
