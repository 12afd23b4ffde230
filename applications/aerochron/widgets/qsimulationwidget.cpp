/*
 * Holds the strength and radius of the cloud tools in two slider edits, which are the only store
 * of these values: the getters, readSettings and writeSettings all go through them. The time line
 * is kept but has no influence on the values.
 */
#include "qsimulationwidget.h"

#include "platform/qtwidgets/qslideredit.h"
#include "skytimelinewidget.h"

#include <QSettings>
#include <QVBoxLayout>

namespace
{
// Each default serves three times: as the slider's start value, as its default value and as the
// fallback for a missing settings key.
constexpr float kDefaultStrength = 0.5f;
constexpr float kDefaultSizeKm = 5.0f;
} // namespace

QSimulationWidget::QSimulationWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    strength = new QSliderEdit(this);
    strength->setObjectName("toolStrength");
    strength->setTitle(tr("Tool Strength"));
    strength->setMinimum(0.0);
    strength->setMaximum(1.0);
    strength->setDefaultValue(kDefaultStrength);
    strength->setValue(kDefaultStrength);
    strength->setToolTip(tr("How strongly the cloud tools add or remove cloud."));
    size = new QSliderEdit(this);
    size->setObjectName("toolSizeKm");
    size->setTitle(tr("Tool Size (km)"));
    size->setMinimum(0.1);
    size->setMaximum(100.0);
    // The range spans three decades. On a linear slider the sizes from 0.1 to 1 km would share
    // less than one hundredth of the travel.
    size->setLogarithmic(true);
    size->setDefaultValue(kDefaultSizeKm);
    size->setValue(kDefaultSizeKm);
    size->setToolTip(tr("The radius of the cloud tools in kilometres."));
    layout->addWidget(strength);
    layout->addWidget(size);
    // The stretch takes the spare height, so the sliders stay together at the top.
    layout->addStretch(1);
}

float QSimulationWidget::getToolStrength() const { return strength->value().toFloat(); }

float QSimulationWidget::getToolSizeKm() const { return size->value().toFloat(); }

void QSimulationWidget::SetSkyTimelineWidget(SkyTimelineWidget* t) { timeline = t; }

void QSimulationWidget::readSettings(QSettings& settings)
{
    strength->setValue(settings.value("simulationToolStrength", kDefaultStrength).toFloat());
    size->setValue(settings.value("simulationToolSizeKm", kDefaultSizeKm).toFloat());
}

void QSimulationWidget::writeSettings(QSettings& settings) const
{
    settings.setValue("simulationToolStrength", getToolStrength());
    settings.setValue("simulationToolSizeKm", getToolSizeKm());
}
