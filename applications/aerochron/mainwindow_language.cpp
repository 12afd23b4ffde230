#include "mainwindow.h"

// Languages, the style sheet and help.

void MainWindow::setHelpPath(const QString& path)
{
    helpPath = path;
}

void MainWindow::setLanguage(const QString&) {}

void MainWindow::loadStyleSheet(const QString&) {}

void MainWindow::on_actionEnglish_triggered() {}
void MainWindow::on_actionFrench_triggered() {}
void MainWindow::on_actionGerman_triggered() {}
void MainWindow::on_actionJapanese_triggered() {}
void MainWindow::on_actionHelp_triggered() {}
void MainWindow::reportFileExists(const QString&) {}
