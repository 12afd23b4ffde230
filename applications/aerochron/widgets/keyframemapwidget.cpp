/*
 * Draws a map from data it pulls afresh at each paint: the environment's keyframers, the time
 * line's static selection and the camera state kept from the last good view matrix. visibleAreaKm
 * joins the camera's surroundings, layer extents and storm circles into one square, and paintEvent
 * derives from it the single km-to-pixel scale that places everything. Lengths are worked out in
 * km, so values that arrive in metres are divided by 1000 first.
 */
#include "keyframemapwidget.h"

#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/sky/skykeyframer.h"
#include "skytimelinewidget.h"

#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using orvel::clouds::CloudKeyframer;
using orvel::clouds::SelectionIdentifier;

KeyframeMapWidget::KeyframeMapWidget(QWidget* parent) : QWidget(parent) { setMinimumSize(64, 64); }

void KeyframeMapWidget::SetEnvironment(orvel::clouds::Environment* e)
{
    // The environment stays the caller's. Painting reads through this pointer, so pass null before
    // destroying it.
    environment = e;
    update();
}

void KeyframeMapWidget::SetScene(orvel::scene::Scene* s) { scene = s; }

void KeyframeMapWidget::setCameraViewMatrix(const float* m)
{
    if (!m)
        return;
    // The view matrix is [R 0; t 1] with rows as vectors: the camera sits at -t R^T and looks along
    // its -z axis, the world direction -(R_02, R_12, R_22).
    QPointF position;
    for (int j = 0; j < 2; ++j)
    {
        // Minus the dot product of t with row j of R. With R the identity and t = (-2000, -3000,
        // -500) this gives 2000 and 3000 m, so the camera is at (2, 3) km.
        double p = 0.0;
        for (int i = 0; i < 3; ++i)
            p -= double(m[12 + i]) * m[j * 4 + i];
        (j == 0 ? position.rx() : position.ry()) = p / 1000.0;
    }
    const QPointF look(-m[2], -m[6]);
    // A non-finite position would spoil the area and scale of the whole view, so the last good
    // state stays.
    if (!std::isfinite(position.x()) || !std::isfinite(position.y()))
        return;
    cameraKm = position;
    const double length = std::hypot(look.x(), look.y());
    // Looking straight up or down leaves almost no horizontal part to normalise, so the earlier
    // direction is kept.
    if (length > 1e-6)
        direction = look / length;
    haveCamera = true;
    update();
}

QRectF KeyframeMapWidget::cloudExtentKm(int layer) const
{
    if (!environment)
        return {};
    CloudKeyframer* k = layer == 0 ? environment->cloudKeyframer : environment->cloud2DKeyframer;
    if (!k)
        return {};
    const orvel::clouds::CloudKeyframe& now = k->GetInterpolatedKeyframe();
    // cloudWidth is in km but the offsets are in metres: width 60 and offsetx 10000 give x from
    // -20 to 40 km.
    const double width = now.cloudWidth;
    const QPointF centre(now.offsetx / 1000.0, now.offsety / 1000.0);
    return QRectF(centre - QPointF(width / 2, width / 2), QSizeF(width, width));
}

QRectF KeyframeMapWidget::visibleAreaKm() const
{
    // This 10 km square keeps the area non-empty with no clouds or storms, so paintEvent can
    // divide by its width.
    QRectF area(cameraKm - QPointF(5, 5), QSizeF(10, 10));
    for (int layer : {0, 1})
        if (!cloudExtentKm(layer).isEmpty())
            area = area.united(cloudExtentKm(layer));
    if (environment && environment->cloudKeyframer)
    {
        CloudKeyframer* k = environment->cloudKeyframer;
        for (int i = 0; i < k->GetNumStorms(); ++i)
        {
            const CloudKeyframer::Storm* s = k->GetStorm(i);
            const double r = s->radiusKm;
            area = area.united(QRectF(s->centreKm.x - r, s->centreKm.y - r, 2 * r, 2 * r));
        }
    }
    // Square, with a margin, and zoomed around its centre.
    const double side = std::max(area.width(), area.height()) * 1.1 / zoom;
    return QRectF(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
}

void KeyframeMapWidget::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // One wheel notch is 120 units, a factor of 1.25; two notches from 1 give 1.5625. The limits
    // keep zoom above zero, as visibleAreaKm divides by it.
    zoom = std::clamp(zoom * std::pow(1.25, delta / 120.0), 0.05, 100.0);
    update();
    event->accept();
}

void KeyframeMapWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), QColor(24, 28, 36));
    const QRectF area = visibleAreaKm();
    const double side = std::min(width(), height());
    const double scale = side / area.width();
    const QPointF origin((width() - side) / 2, (height() - side) / 2);
    // North up: y grows upwards on the map.
    auto toScreen = [&](QPointF km) {
        return origin + QPointF((km.x() - area.left()) * scale, (area.bottom() - km.y()) * scale);
    };
    auto toScreenRect = [&](const QRectF& km) {
        // bottom is the largest y, the north edge, so it becomes the screen rectangle's top and
        // the height stays positive.
        return QRectF(toScreen(QPointF(km.left(), km.bottom())), toScreen(QPointF(km.right(), km.top())));
    };

    const QColor layerColours[2] = {QColor(200, 200, 220, 60), QColor(160, 200, 255, 40)};
    for (int layer : {0, 1})
    {
        const QRectF extent = cloudExtentKm(layer);
        if (extent.isEmpty())
            continue;
        painter.setPen(QPen(layerColours[layer].lighter(300), 1, layer == 0 ? Qt::SolidLine : Qt::DashLine));
        painter.setBrush(layerColours[layer]);
        painter.drawRect(toScreenRect(extent));
    }

    if (environment && environment->cloudKeyframer)
    {
        CloudKeyframer* k = environment->cloudKeyframer;
        const double now = environment->skyKeyframer ? environment->skyKeyframer->GetTimeDays() : 0.0;
        const auto& selection = SkyTimelineWidget::GetSelection();
        for (int i = 0; i < k->GetNumStorms(); ++i)
        {
            const CloudKeyframer::Storm* s = k->GetStorm(i);
            // Both ends are exclusive: at exactly start_time a storm is still unfilled.
            const bool active = s->start_time < now && now < s->end_time;
            const bool selected = selection.count(SelectionIdentifier(SelectionIdentifier::STORM, i)) > 0;
            const double r = s->radiusKm * scale;
            painter.setPen(QPen(selected ? QColor(255, 160, 32) : QColor(140, 160, 230), selected ? 2 : 1));
            painter.setBrush(active ? QColor(90, 110, 170, 120) : Qt::NoBrush);
            painter.drawEllipse(toScreen(QPointF(s->centreKm.x, s->centreKm.y)), r, r);
        }
    }

    if (haveCamera)
    {
        const QPointF c = toScreen(cameraKm);
        // direction has unit length, so the line is 14 pixels long at any zoom.
        const QPointF tip = c + QPointF(direction.x(), -direction.y()) * 14.0;
        painter.setPen(QPen(QColor(255, 255, 255), 2));
        painter.drawLine(c, tip);
        painter.setBrush(QColor(255, 220, 80));
        painter.drawEllipse(c, 4.0, 4.0);
    }
}
