#pragma once
// The camera panel: buttons that ask to look at the sun or the moon and to reset the camera, the camera
// speed, the infra-red view with its three integration factors, and a line with the camera's position
// and altitude (updateDiagnostics, which also sends the camera's view matrix for the keyframe map).
//
// A change of a control emits its signal (also when readSettings sets it) and then update3dViews.
// Settings keys: "cameraSpeed", "cameraInfraRed", "cameraInfraRedFactor1" to "cameraInfraRedFactor3".
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSettings;
class QSliderEdit;

namespace orvel::crossplatform
{
class Camera;
}

class QCameraWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QCameraWidget(QWidget* parent = nullptr);

    void setCamera(orvel::crossplatform::Camera* camera);
    orvel::crossplatform::Camera* camera() const { return cameraInUse; }
    void readSettings(QSettings& settings);
    void writeSettings(QSettings& settings) const;

    float speed() const;
    bool infraRed() const;
    QString diagnosticsText() const;

public slots:
    void updateDiagnostics();

signals:
    void lookAtSun();
    void lookAtMoon();
    void resetCamera();
    void setSpeed(float metresPerSecond);
    void setInfraRed(bool on);
    void setInfraRedIntegrationFactors(float a, float b, float c);
    void update3dViews();
    // The camera's view matrix, 16 floats in the camera's convention.
    void setCameraViewMatrix(const float* viewMatrix);

private:
    void FactorsChanged();

    orvel::crossplatform::Camera* cameraInUse = nullptr;
    QPushButton* sunButton = nullptr;
    QPushButton* moonButton = nullptr;
    QPushButton* resetButton = nullptr;
    QSliderEdit* speedEdit = nullptr;
    QCheckBox* infraRedBox = nullptr;
    QSliderEdit* factors[3] = {};
    QLabel* diagnostics = nullptr;
    float viewMatrix[16] = {};
};
