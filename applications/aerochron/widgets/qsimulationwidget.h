#pragma once
// The cloud tool's strength and size (km) for the interactive cloud tools, as two slider edits.
// Settings keys: "simulationToolStrength", "simulationToolSizeKm".
#include <QPointer>
#include <QWidget>

class QSettings;
class QSliderEdit;
class SkyTimelineWidget;

class QSimulationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QSimulationWidget(QWidget* parent = nullptr);

    float getToolStrength() const;
    float getToolSizeKm() const;
    QSliderEdit* toolStrength() const { return strength; }
    QSliderEdit* toolSizeKm() const { return size; }

    void SetSkyTimelineWidget(SkyTimelineWidget* timeline);
    void readSettings(QSettings& settings);
    void writeSettings(QSettings& settings) const;

public slots:
    // The tool settings belong to no sequence: nothing to reload.
    void UpdateControlsFromData() {}

private:
    QSliderEdit* strength = nullptr;
    QSliderEdit* size = nullptr;
    QPointer<SkyTimelineWidget> timeline;
};
