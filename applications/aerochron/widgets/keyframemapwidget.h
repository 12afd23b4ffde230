#pragma once
// A top view (x east, y north) of the sequence around the camera: the extent of each cloud layer at the
// current time, the volumetric layer's storms (filled while active, outlined in orange while selected in
// the time line) and the camera with its view direction. The view fits everything shown; the wheel zooms.
#include <QPointF>
#include <QRectF>
#include <QWidget>

namespace orvel::clouds
{
class Environment;
}
namespace orvel::scene
{
class Scene;
}

class KeyframeMapWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KeyframeMapWidget(QWidget* parent = nullptr);

    void SetEnvironment(orvel::clouds::Environment* environment);
    // Kept for the scene's objects; the map draws none of them.
    void SetScene(orvel::scene::Scene* scene);

    // What the map shows, in km: the camera's position and direction (from the last view matrix), each
    // cloud layer's extent, and the area the view covers.
    QPointF cameraPositionKm() const { return cameraKm; }
    QPointF cameraDirection() const { return direction; }
    QRectF cloudExtentKm(int layer) const;
    QRectF visibleAreaKm() const;

public slots:
    // A view matrix in the camera's convention (row vectors, translation in elements 12 to 14).
    void setCameraViewMatrix(const float* viewMatrix);

signals:
    void updateViews();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    orvel::clouds::Environment* environment = nullptr;
    orvel::scene::Scene* scene = nullptr;
    QPointF cameraKm;
    QPointF direction{0.0, 1.0};
    bool haveCamera = false;
    double zoom = 1.0;
};
