#include "mainwindow.h"

// Settings.

void MainWindow::readSettings() {}
void MainWindow::writeSettings() {}
