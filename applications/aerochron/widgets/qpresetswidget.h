#pragma once
// The place of weather presets. There are no presets to apply, so the panel has no controls; it follows the
// time line like the other panels and announces an applied preset with presetApplied.
#include <QPointer>
#include <QWidget>

class SkyTimelineWidget;

class QPresetsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QPresetsWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetSkyTimelineWidget(SkyTimelineWidget* t) { timeline = t; }

public slots:
    void UpdateControlsFromData() {}

signals:
    void presetApplied();

private:
    QPointer<SkyTimelineWidget> timeline;
};
