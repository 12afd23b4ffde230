#include "mainwindow.h"

// Image and scene outputs.

void MainWindow::on_actionPrecompileShaders_triggered() {}
void MainWindow::on_actionSaveScreenshot_triggered() {}
void MainWindow::on_actionCopyScreenshot_triggered() {}
void MainWindow::on_saveScreenshot_clicked() {}
void MainWindow::on_actionSaveCubemap_triggered() {}
void MainWindow::on_actionSaveCloudTexture_triggered() {}
void MainWindow::on_actionExportCloudLayerToFbx_triggered() {}
void MainWindow::on_actionLoadStars_triggered() {}
void MainWindow::on_actionSaveStars_triggered() {}
void MainWindow::on_actionReloadShaders_triggered() {}
void MainWindow::on_actionReloadTextures_triggered() {}
void MainWindow::on_actionLoad3DObject_triggered() {}
void MainWindow::on_actionAddVolume_triggered() {}
void MainWindow::on_actionRemoveVolume_triggered() {}
