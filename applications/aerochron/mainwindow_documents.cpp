#include "mainwindow.h"

// Sequence documents and undo snapshots.

void MainWindow::clearUndo()
{
    for (orvel::sky::ChunkInputOutput* snapshot : undoStack)
        delete snapshot;
    undoStack.clear();
}

void MainWindow::on_actionSave_triggered() {}
void MainWindow::on_actionSelectAll_triggered() {}
void MainWindow::on_copySequence_triggered() {}
void MainWindow::openRecentFile() {}
void MainWindow::on_actionLoadBinary_triggered() {}
void MainWindow::on_actionLoadAsText_triggered() {}
void MainWindow::on_actionQuit_triggered() {}
void MainWindow::on_actionSaveAsText_triggered() {}
void MainWindow::on_actionSaveAsBinary_triggered() {}
void MainWindow::on_actionNew_triggered() {}
void MainWindow::loadLastEditedFile() {}
void MainWindow::storeForUndo() {}
void MainWindow::on_actionUndo_triggered() {}
void MainWindow::setCurrentFile(const QString&) {}
void MainWindow::updateRecentFileActions() {}
void MainWindow::loadSequenceText(const QString&) {}
bool MainWindow::saveSequenceText(const QString&)
{
    return false;
}
void MainWindow::loadSequenceBinary(const QString&) {}
bool MainWindow::maybeSave()
{
    return true;
}
