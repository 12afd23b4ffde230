#pragma once
// The place of water settings. A sequence holds no water, so the panel has no controls; it follows the
// time line like the other panels and can ask for the views to be redrawn.
#include <QPointer>
#include <QWidget>

class SkyTimelineWidget;

class QWaterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QWaterWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetSkyTimelineWidget(SkyTimelineWidget* t) { timeline = t; }

public slots:
    void UpdateControlsFromData() {}

signals:
    void update3DViews();

private:
    QPointer<SkyTimelineWidget> timeline;
};
