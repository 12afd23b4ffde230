// Paints the editor's own images: the tool-bar and help icons, the window icon and the splash image.
//   editor_images FOLDER
// writes FOLDER/buttons/*.png, FOLDER/Orvel Icon 48.png and FOLDER/AerochronSplash.png (the editor keeps
// them in applications/aerochron/images). Runs without a display (Qt's offscreen platform).
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
// QColor is a plain value type, so these can be built before main creates the application object.
const QColor kInk(232, 236, 242);   // light strokes on the dark tool bar
const QColor kAccent(96, 168, 232); // sky blue
const QColor kWarm(244, 190, 80);   // sun

// QImage allocates its pixels uninitialised, so without the fill the parts an icon leaves
// unpainted would hold leftover memory instead of transparency.
QImage Canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Does not make missing folders, so main creates them before the first save. The caller gets false
// on failure and decides whether to go on.
bool Save(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG"))
    {
        std::fprintf(stderr, "editor_images: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Each call starts a fresh painter, so a pen, brush or font set by one drawing cannot leak into
// the next. Coordinates are pixels from the top left, 0 to 32.
QImage Icon32(const std::function<void(QPainter&)>& draw)
{
    QImage image = Canvas(32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

// The tip sits halfway down the box's right or left side. Triangle(9, 6, 17, 20, true) joins (9,
// 6), (26, 16) and (9, 26).
QPainterPath Triangle(qreal left, qreal top, qreal width, qreal height, bool pointsRight)
{
    QPainterPath path;
    if (pointsRight)
    {
        path.moveTo(left, top);
        path.lineTo(left + width, top + height / 2);
        path.lineTo(left, top + height);
    }
    else
    {
        path.moveTo(left + width, top);
        path.lineTo(left, top + height / 2);
        path.lineTo(left + width, top + height);
    }
    path.closeSubpath();
    return path;
}

// A cumulus outline of overlapping circles on a flat base.
QPainterPath Cloud(qreal x, qreal y, qreal scale)
{
    // In units of scale the shape covers 0.08 to 0.94 across and 0.18 to 0.82 down, so Cloud(1, 2,
    // 26) spans about 3.1 to 25.4 by 6.7 to 23.3. Under the default odd-even rule the overlaps of
    // the circles would become holes, hence the winding fill. It must be set before simplified()
    // merges the pieces into one outline.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addEllipse(QPointF(x + 0.30 * scale, y + 0.62 * scale), 0.22 * scale, 0.20 * scale);
    path.addEllipse(QPointF(x + 0.52 * scale, y + 0.45 * scale), 0.27 * scale, 0.27 * scale);
    path.addEllipse(QPointF(x + 0.74 * scale, y + 0.60 * scale), 0.20 * scale, 0.18 * scale);
    path.addRect(QRectF(x + 0.30 * scale, y + 0.55 * scale, 0.44 * scale, 0.25 * scale));
    return path.simplified();
}

// Leaves the painter's font and pen changed. The glyph's pixel size is 80% of the box height, cut
// to a whole number: a box 18 high gives 14. Fonts need the application object, so call this only
// after main has made it. Where the family is not installed Qt substitutes another, and the image
// differs.
void QuestionMark(QPainter& painter, const QRectF& box, const QColor& colour)
{
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(int(box.height() * 0.8));
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, "?");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: editor_images FOLDER\n");
        return 2;
    }
    // The platform plugin is chosen while QGuiApplication is constructed, so this must come first.
    // The final 0 keeps a value the user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also makes the missing parents, including FOLDER itself, which the window icon and
    // splash need, and succeeds if the path already exists.
    if (!QDir().mkpath(folder + "/buttons"))
    {
        std::fprintf(stderr, "editor_images: cannot make %s/buttons\n", argv[1]);
        return 1;
    }
    const QString buttons = folder + "/buttons/";
    // Each save is combined with &=, which does not short-circuit: after one failure the remaining
    // images are still written.
    bool ok = true;

    ok &= Save(Icon32([](QPainter& p) { p.fillPath(Triangle(9, 6, 17, 20, true), kInk); }),
               buttons + "Play32.png");
    ok &= Save(Icon32(
                   [](QPainter& p)
                   {
                       p.fillRect(QRectF(9, 7, 5, 18), kInk);
                       p.fillRect(QRectF(18, 7, 5, 18), kInk);
                   }),
               buttons + "Pause32.png");
    ok &= Save(Icon32(
                   [](QPainter& p)
                   {
                       p.fillPath(Triangle(7, 7, 14, 18, true), kInk);
                       p.fillRect(QRectF(22, 7, 4, 18), kInk);
                   }),
               buttons + "StepForward32.png");
    ok &= Save(Icon32(
                   [](QPainter& p)
                   {
                       // The second triangle starts at 15 while the first ends at 16, so its tip
                       // touches the first one's base. FastForward mirrors these positions about x
                       // = 16.
                       p.fillPath(Triangle(3, 8, 13, 16, false), kInk);
                       p.fillPath(Triangle(15, 8, 13, 16, false), kInk);
                   }),
               buttons + "Rewind32.png");
    ok &= Save(Icon32(
                   [](QPainter& p)
                   {
                       p.fillPath(Triangle(4, 8, 13, 16, true), kInk);
                       p.fillPath(Triangle(16, 8, 13, 16, true), kInk);
                   }),
               buttons + "FastForward32.png");
    ok &= Save(Icon32(
                   [](QPainter& p)
                   {
                       // An arrow pointer with a question mark beside it.
                       QPainterPath arrow;
                       arrow.moveTo(4, 3);
                       arrow.lineTo(4, 22);
                       arrow.lineTo(9, 17);
                       arrow.lineTo(13, 26);
                       arrow.lineTo(16, 24.5);
                       arrow.lineTo(12, 16);
                       arrow.lineTo(18, 16);
                       arrow.closeSubpath();
                       p.fillPath(arrow, kInk);
                       QuestionMark(p, QRectF(16, 2, 15, 18), kAccent);
                   }),
               buttons + "ContextHelp32.png");
    ok &= Save(Icon32(
                   [](QPainter& p)
                   {
                       p.setBrush(kAccent);
                       // Without this the ellipse would also get the painter's default black
                       // outline.
                       p.setPen(Qt::NoPen);
                       p.drawEllipse(QRectF(2, 2, 28, 28));
                       QuestionMark(p, QRectF(2, 3, 28, 26), Qt::white);
                   }),
               buttons + "Help32.png");
    ok &= Save(Icon32(
                   [](QPainter& p)
                   {
                       p.fillPath(Cloud(1, 2, 26), kInk);
                       // The tool's brush: a ring at the lower right.
                       p.setPen(QPen(kAccent, 2.5));
                       // The cloud shows through the unfilled ring. Its outer edge reaches 23 + 6
                       // + 1.25 = 30.25, inside the canvas.
                       p.setBrush(Qt::NoBrush);
                       p.drawEllipse(QPointF(23, 23), 6, 6);
                   }),
               buttons + "CloudTool.png");
    ok &= Save(Icon32(
                   [](QPainter& p)
                   {
                       // An Archimedean spiral of two turns.
                       QPainterPath spiral;
                       const QPointF centre(16, 16);
                       for (int i = 0; i <= 200; ++i)
                       {
                           // At i = 100 one turn is done at radius 7.5, and at i = 200 the second
                           // ends at radius 14, so the arms lie 6.5 pixels apart. With half the
                           // pen's width the spiral reaches 31.1 of 32.
                           const double turn = 4.0 * M_PI * i / 200.0;
                           const double radius = 1.0 + 13.0 * i / 200.0;
                           const QPointF point =
                               centre + QPointF(radius * std::cos(turn), radius * std::sin(turn));
                           // The first point must be a move, or the path would begin with a line
                           // from (0, 0).
                           i ? spiral.lineTo(point) : spiral.moveTo(point);
                       }
                       p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
                       p.drawPath(spiral);
                   }),
               buttons + "VortexTool.png");

    // Window icon: a sky disc from blue to pale at the horizon, a sun and a cloud.
    {
        QImage image = Canvas(48);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient's ends match the top and bottom of the disc, so the full colour range
        // shows.
        QLinearGradient sky(0, 2, 0, 46);
        sky.setColorAt(0, QColor(36, 92, 168));
        sky.setColorAt(1, QColor(172, 208, 240));
        p.setBrush(sky);
        p.setPen(QPen(QColor(20, 40, 80), 1.5));
        p.drawEllipse(QRectF(2, 2, 44, 44));
        p.setPen(Qt::NoPen);
        p.setBrush(kWarm);
        p.drawEllipse(QPointF(32, 15), 6, 6);
        p.fillPath(Cloud(6, 14, 34), Qt::white);
        // Painting has to finish before the image is saved, as the painter is still in scope.
        p.end();
        ok &= Save(image, folder + "/Orvel Icon 48.png");
    }

    // Splash: a dusk sky with a cloud bank and the program's name.
    {
        QImage image(480, 270, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, 270);
        sky.setColorAt(0.0, QColor(18, 38, 86));
        sky.setColorAt(0.6, QColor(92, 132, 190));
        sky.setColorAt(1.0, QColor(246, 196, 140));
        // Covers every pixel with opaque colour, so this image needs no clearing first.
        p.fillRect(image.rect(), sky);
        QRadialGradient sun(QPointF(360, 200), 90);
        sun.setColorAt(0, QColor(255, 236, 190, 230));
        sun.setColorAt(1, QColor(255, 236, 190, 0));
        // Beyond its radius the gradient continues its last colour, which has zero alpha, so
        // filling the whole image adds only the glow.
        p.fillRect(image.rect(), sun);
        for (int i = 0; i < 7; ++i)
        {
            // The remainders vary the clouds without random numbers, so every run paints the same
            // bank: scales 70, 106, 142, 88, 124, 70, 106, and lifts of 0, 8, 16, 24 pixels,
            // repeating. The first and last clouds run off the sides.
            const qreal scale = 70 + 18 * ((i * 37) % 5);
            p.fillPath(Cloud(-20 + i * 72, 180 - ((i * 13) % 4) * 8, scale), QColor(250, 246, 240, 215));
        }
        QFont font("DejaVu Sans");
        font.setBold(true);
        font.setPixelSize(44);
        p.setFont(font);
        p.setPen(QColor(255, 255, 255));
        p.drawText(QRectF(0, 40, 480, 60), Qt::AlignCenter, "Aerochron");
        font.setBold(false);
        font.setPixelSize(16);
        // The painter keeps its own copy of the font, so the changes take effect only when it is
        // set again.
        p.setFont(font);
        p.setPen(QColor(220, 230, 245));
        p.drawText(QRectF(0, 96, 480, 24), Qt::AlignCenter, "keyframed weather");
        p.end();
        ok &= Save(image, folder + "/AerochronSplash.png");
    }
    return ok ? 0 : 1;
}
