#pragma once
// The settings of the sky keyframer (its own named values and the base keyframer's), a status line of the
// sky at the current time (updateStatus), and the texture folders with a button that asks for the
// textures to be loaded again (reloadTextures). The sky's clock ("Time") is shown in the status line and
// set with the time line's marker: it moves on every tick while playing, so it has no control here.
// Settings key: "skyEditFilter".
#include "propertyeditwidget.h"

#include <string>
#include <vector>

class QLabel;
class QPushButton;

class SkyEditWidget : public PropertyEditWidget
{
    Q_OBJECT

public:
    explicit SkyEditWidget(QWidget* parent = nullptr);

    void setTexturePaths(const std::vector<std::string>& paths);
    QStringList texturePaths() const { return textureFolders; }
    // The line that updateStatus writes.
    QString statusText() const;

public slots:
    void updateStatus();

signals:
    void reloadTextures();

protected:
    bool HasTarget() const override;
    void TimelineChanged() override { updateStatus(); }

private:
    QLabel* status = nullptr;
    QLabel* folders = nullptr;
    QPushButton* reload = nullptr;
    QStringList textureFolders;
};
