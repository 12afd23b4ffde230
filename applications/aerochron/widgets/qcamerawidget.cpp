/*
 * Turns camera controls into signals and reports the camera's state, without moving the camera
 * itself. Clicks are forwarded directly, while slider and check box changes go through handlers;
 * the controls themselves hold the settings. In the other direction, updateDiagnostics reads the
 * camera, writes the text line and sends out the view matrix. Both are only as fresh as its last
 * call, so it has to be called again after the camera moves.
 */
#include "qcamerawidget.h"

#include "platform/crossplatform/camera.h"
#include "platform/qtwidgets/qslideredit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <cstring>

namespace
{
constexpr float kDefaultSpeed = 100.0f; // metres per second
const float kDefaultFactors[3] = {0.1f, 0.01f, 0.001f};
} // namespace

QCameraWidget::QCameraWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    sunButton = new QPushButton(tr("Look at Sun"), this);
    sunButton->setObjectName("lookAtSun");
    moonButton = new QPushButton(tr("Look at Moon"), this);
    moonButton->setObjectName("lookAtMoon");
    resetButton = new QPushButton(tr("Reset Camera"), this);
    resetButton->setObjectName("resetCamera");
    layout->addWidget(sunButton, 0, 0);
    layout->addWidget(moonButton, 0, 1);
    layout->addWidget(resetButton, 0, 2);

    speedEdit = new QSliderEdit(this);
    speedEdit->setObjectName("speed");
    speedEdit->setTitle(tr("Speed (m/s)"));
    speedEdit->setMinimum(1.0);
    speedEdit->setMaximum(100000.0);
    // The range covers five powers of ten. On a linear scale the default of 100 would sit within
    // the first thousandth of the slider's travel.
    speedEdit->setLogarithmic(true);
    speedEdit->setDefaultValue(kDefaultSpeed);
    // Set before the connections below, so building the panel emits no setSpeed.
    speedEdit->setValue(kDefaultSpeed);
    layout->addWidget(speedEdit, 1, 0, 1, 3);

    infraRedBox = new QCheckBox(tr("Infra-red"), this);
    infraRedBox->setObjectName("infraRed");
    layout->addWidget(infraRedBox, 2, 0, 1, 3);
    for (int i = 0; i < 3; ++i)
    {
        factors[i] = new QSliderEdit(this);
        factors[i]->setObjectName(QString("infraRedFactor%1").arg(i + 1));
        factors[i]->setTitle(tr("IR Factor %1").arg(i + 1));
        factors[i]->setMinimum(0.0001);
        factors[i]->setMaximum(10.0);
        factors[i]->setLogarithmic(true);
        factors[i]->setDefaultValue(kDefaultFactors[i]);
        factors[i]->setValue(kDefaultFactors[i]);
        layout->addWidget(factors[i], 3 + i, 0, 1, 3);
        connect(factors[i], &QSliderEdit::valueChanged, this, &QCameraWidget::FactorsChanged);
    }
    diagnostics = new QLabel(this);
    diagnostics->setObjectName("diagnostics");
    layout->addWidget(diagnostics, 6, 0, 1, 3);

    connect(sunButton, &QPushButton::clicked, this, &QCameraWidget::lookAtSun);
    connect(moonButton, &QPushButton::clicked, this, &QCameraWidget::lookAtMoon);
    connect(resetButton, &QPushButton::clicked, this, &QCameraWidget::resetCamera);
    // Unlike the infra-red controls, a speed change sends no update3dViews.
    connect(speedEdit, &QSliderEdit::valueChanged, this, [this] { emit setSpeed(speed()); });
    connect(infraRedBox, &QCheckBox::toggled, this, [this](bool on) {
        emit setInfraRed(on);
        emit update3dViews();
    });
    updateDiagnostics();
}

void QCameraWidget::FactorsChanged()
{
    // One handler serves all three sliders, so receivers get the full set even when one moved.
    emit setInfraRedIntegrationFactors(factors[0]->value().toFloat(), factors[1]->value().toFloat(),
                                       factors[2]->value().toFloat());
    emit update3dViews();
}

void QCameraWidget::setCamera(orvel::crossplatform::Camera* c)
{
    // The camera stays the caller's. updateDiagnostics dereferences this pointer, so set null
    // before the camera is destroyed.
    cameraInUse = c;
    updateDiagnostics();
}

float QCameraWidget::speed() const { return speedEdit->value().toFloat(); }

bool QCameraWidget::infraRed() const { return infraRedBox->isChecked(); }

QString QCameraWidget::diagnosticsText() const { return diagnostics->text(); }

void QCameraWidget::updateDiagnostics()
{
    if (!cameraInUse)
    {
        diagnostics->setText(tr("No camera"));
        return;
    }
    // The position is in metres with z as the altitude: (12345, -500, 1500) shows as 12.345,
    // -0.500 km and 1500.0 m.
    const orvel::math::Vector3& p = cameraInUse->GetPosition();
    diagnostics->setText(tr("Position %1, %2 km  Altitude %3 m")
                             .arg(double(p.x) / 1000.0, 0, 'f', 3)
                             .arg(double(p.y) / 1000.0, 0, 'f', 3)
                             .arg(double(p.z), 0, 'f', 1));
    const orvel::math::Matrix4x4 view = cameraInUse->MakeViewMatrix();
    // The copy below is raw bytes, so a matrix type of another size must stop the build.
    static_assert(sizeof(view) == sizeof(viewMatrix), "a view matrix is 16 floats");
    std::memcpy(viewMatrix, &view, sizeof(viewMatrix));
    // Receivers get a pointer into this panel. It lives as long as the panel, but the next call
    // overwrites the floats, so copy what must last.
    emit setCameraViewMatrix(viewMatrix);
}

void QCameraWidget::readSettings(QSettings& settings)
{
    speedEdit->setValue(settings.value("cameraSpeed", kDefaultSpeed).toFloat());
    // setChecked emits toggled only on a change, so a stored false on an unchecked box sends no
    // setInfraRed.
    infraRedBox->setChecked(settings.value("cameraInfraRed", false).toBool());
    for (int i = 0; i < 3; ++i)
        factors[i]->setValue(settings.value(QString("cameraInfraRedFactor%1").arg(i + 1), kDefaultFactors[i]).toFloat());
}

void QCameraWidget::writeSettings(QSettings& settings) const
{
    settings.setValue("cameraSpeed", speed());
    settings.setValue("cameraInfraRed", infraRed());
    for (int i = 0; i < 3; ++i)
        settings.setValue(QString("cameraInfraRedFactor%1").arg(i + 1), factors[i]->value().toFloat());
}
