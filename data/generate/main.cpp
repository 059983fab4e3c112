// Draws Kivra's pictures and its spinning-globe animation and writes them into the folder
// named on the command line (data/ of the source tree):
//   kivra_make_data <folder>
// Everything is drawn with QPainter from the few colours below, so the set stays consistent:
// black and charcoal surfaces, silver lines and one restrained teal accent.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// The colours every picture is drawn from, the animation's palette included, which is built from
// kAccent; changing one changes the whole set.
const QColor kCharcoalTop(0x1d, 0x20, 0x24);
const QColor kCharcoalBottom(0x12, 0x14, 0x17);
const QColor kWell(0x0a, 0x0b, 0x0d);
const QColor kEdgeDark(0x05, 0x06, 0x07);
const QColor kEdgeLight(0x3a, 0x3f, 0x45);
const QColor kSilver(0xc4, 0xc8, 0xcc);
const QColor kSilverDim(0x7d, 0x83, 0x8a);
const QColor kAccent(0x3a, 0xa8, 0xc1);
const QColor kAccentDim(0x1f, 0x5c, 0x6b);

// Absolute output folder, set once in main before any picture is written; every writer prefixes
// file names with it.
QString g_folder;

// Prints the reason and ends the program with status 1; files already written stay in the folder.
void Die(const QString& why) {
    std::fprintf(stderr, "kivra_make_data: %s\n", qPrintable(why));
    std::exit(1);
}

// Premultiplied ARGB, filled at once because a new QImage's pixels are not initialised;
// transparent unless a fill is given.
QImage Canvas(int w, int h, const QColor& fill = Qt::transparent) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// The format is named explicitly, so it does not depend on the file name's extension.
void SavePng(const QImage& image, const QString& name) {
    QImageWriter writer(g_folder + QLatin1Char('/') + name, "png");
    if (!writer.write(image))
        Die(name + QStringLiteral(": ") + writer.errorString());
}

void SaveJpeg(const QImage& image, const QString& name) {
    QImageWriter writer(g_folder + QLatin1Char('/') + name, "jpeg");
    writer.setQuality(94);
    // JPEG carries no alpha, so the image is converted to opaque RGB32 before it is written.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
        Die(name + QStringLiteral(": ") + writer.errorString());
}

// A lowered well: dark fill, shadow on the top and left edges, light on the bottom and right.
void Well(QPainter& p, const QRectF& r, const QColor& fill = kWell, qreal radius = 3) {
    // Save and restore keep the pen, brush and render hints from leaking into the caller's
    // painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kEdgeLight);
    // Three stacked rounded rectangles: a light one one pixel larger to the right and bottom, a
    // dark one at r, and the fill inset one pixel from the top and left, leaving a one-pixel dark
    // edge top left and a light one bottom right.
    p.drawRoundedRect(r.adjusted(0, 0, 1, 1), radius, radius);
    p.setBrush(kEdgeDark);
    p.drawRoundedRect(r, radius, radius);
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(1, 1, 0, 0), radius, radius);
    p.restore();
}

// A raised plate for grouping controls.
void Plate(QPainter& p, const QRectF& r, qreal radius = 5) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0x23, 0x27, 0x2c));
    g.setColorAt(1, QColor(0x17, 0x1a, 0x1e));
    p.setBrush(g);
    p.setPen(QPen(QColor(0x30, 0x35, 0x3b), 1));
    // The half-pixel inset puts the one-pixel pen on pixel centres, so the border stays crisp and
    // inside r.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

void Charcoal(QPainter& p, const QRectF& r) {
    // Only fillRect is used, which changes no painter state, so no save and restore are needed
    // here.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kCharcoalTop);
    g.setColorAt(1, kCharcoalBottom);
    p.fillRect(r, g);
}

// The emblem: a wire globe turned by `turn` (0..1 is one revolution), with a tilted orbit
// and a signal dot travelling on it.
void Globe(QPainter& p, QPointF c, qreal r, qreal turn, qreal strength = 1.0) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The alpha is k times strength, clamped to 0..1; a strength below 1 dims the whole emblem, as
    // the About box does with 0.55.
    const auto shade = [strength](QColor col, qreal k) {
        col.setAlphaF(qBound(0.0, k * strength, 1.0));
        return col;
    };
    // Line width scales with the radius but never drops below one pixel: r 24 gives 1.5, r 34
    // about 2.1, the 16-pixel icon's r of 4.8 gives 1.
    const qreal width = qMax(1.0, r / 16.0);

    // Latitudes.
    for (int i = -2; i <= 2; ++i) {
        // Five latitudes at -60, -30, 0, 30 and 60 degrees; each sits r sin(lat) above the centre
        // with radius r cos(lat), flattened to 0.18 of its width, and the equator (i 0) is drawn
        // brighter.
        const qreal lat = i * M_PI / 6.0;
        const qreal y = c.y() - r * qSin(lat);
        const qreal rx = r * qCos(lat);
        p.setPen(QPen(shade(kSilverDim, i == 0 ? 0.9 : 0.55), width));
        p.drawEllipse(QPointF(c.x(), y), rx, rx * 0.18);
    }
    // Meridians turn with the globe; the ones facing the viewer are brighter.
    const int meridians = 6;
    for (int k = 0; k < meridians; ++k) {
        // Each meridian is half an ellipse of horizontal half-width r sin(lon): at lon 0 it is the
        // straight central line, at 90 degrees the full right-hand outline; a negative sine draws
        // it to the left. With turn 0, k 1 gives lon 60 degrees, half-width 0.87 r, facing 0.5.
        const qreal lon = 2 * M_PI * (turn + qreal(k) / meridians);
        const qreal half = r * qSin(lon);
        const qreal facing = qCos(lon); // 1 in front, -1 behind
        const QColor col = facing > 0 ? kSilver : kSilverDim;
        // Alpha runs from 0.35 at the edge (facing 0) to 0.9 for a meridian facing the viewer or
        // directly away from it.
        p.setPen(QPen(shade(col, 0.35 + 0.55 * qAbs(facing)), width));
        QPainterPath path;
        // 49 points from the top pole (t = -90 degrees) to the bottom pole; the x offset half
        // cos(t) is zero at both poles.
        for (int s = 0; s <= 48; ++s) {
            const qreal t = -M_PI / 2 + M_PI * s / 48.0;
            const QPointF pt(c.x() + half * qCos(t), c.y() + r * qSin(t));
            if (s == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        p.drawPath(path);
    }
    // Rim.
    p.setPen(QPen(shade(kSilver, 1.0), width * 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);

    // Orbit, tilted, with the dot on it.
    p.translate(c);
    p.rotate(-24);
    const qreal orx = r * 1.32, ory = r * 0.36;
    p.setPen(QPen(shade(kAccentDim, 1.0), width));
    p.drawEllipse(QPointF(0, 0), orx, ory);
    // Twice the globe's angle, so across the 41 frames of the animation the dot goes round twice
    // while the meridians turn once.
    const qreal a = 2 * M_PI * turn * 2; // the signal goes round twice a revolution
    const QPointF dot(orx * qCos(a), ory * qSin(a));
    // Dot radius r / 9, at least 1.5; its glow reaches 2.6 times that and fades to fully
    // transparent at the rim.
    const qreal dr = qMax(1.5, r / 9.0);
    QRadialGradient glow(dot, dr * 2.6);
    glow.setColorAt(0, shade(kAccent, 0.9));
    glow.setColorAt(1, shade(kAccent, 0.0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(dot, dr * 2.6, dr * 2.6);
    p.setBrush(shade(QColor(0xd8, 0xf4, 0xfa), 1.0));
    p.drawEllipse(dot, dr, dr);
    p.restore();
}

// ---- Backgrounds -------------------------------------------------------------------------

// Drawn at client position 0,2 of the main window, so each region sits 2 pixels higher here
// than in the window.
QImage Background() {
    // 450 x 250, transparent first, then covered entirely by the charcoal gradient.
    QImage image = Canvas(450, 250);
    QPainter p(&image);
    Charcoal(p, image.rect());
    // A thin accent line along the top edge.
    p.fillRect(QRect(0, 0, 450, 1), kAccentDim);

    // Tool column: x 16-101, the five switches from y 32 to 203 (window coordinates).
    Plate(p, QRectF(9, 11, 100, 200));

    // Centre area 125,17 167 x 187: the panels cover it; a well frames it.
    Well(p, QRectF(123, 13, 171, 191));
    // Display area x 309-439, y 16-209; its frame ends above the bottom of the wide background
    // (y 211 in the window), which covers it while a wide panel is open.
    Well(p, QRectF(305, 12, 138, 196), QColor(0x08, 0x09, 0x0a));
    // A faint ring where the graph and the animation sit.
    p.setRenderHint(QPainter::Antialiasing);
    // Only slightly lighter than the display well, so the ring shows faintly.
    p.setPen(QPen(QColor(0x18, 0x1b, 0x1f), 1));
    p.drawEllipse(QPointF(374, 72), 60, 56);
    // Four label slots of the session indicators (y 173 and 192 in the window).
    for (const QRectF& r : {QRectF(313, 169, 62, 16), QRectF(374, 169, 65, 16),
                            QRectF(313, 188, 62, 16), QRectF(374, 188, 65, 16)})
        Well(p, r, QColor(0x0d, 0x0f, 0x11), 2);

    // Status bar: y 223-241 in the window.
    Well(p, QRectF(14, 219, 424, 22), QColor(0x07, 0x08, 0x09), 2);
    // An accent line along the bottom of the status bar well, matching the one at the top edge.
    p.fillRect(QRect(16, 240, 420, 1), kAccentDim);
    return image;
}

// Shown at 115,9 behind the wide panels (309 x 187 at 125,17), i.e. the panel sits at 10,8.
QImage Wide() {
    // The image covers the wide panel with 10 and 8 pixels to spare on the left and top, and the
    // plate and well are inset to match.
    QImage image = Canvas(329, 203);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 203);
    g.setColorAt(0, QColor(0x1a, 0x1d, 0x21));
    g.setColorAt(1, QColor(0x11, 0x13, 0x16));
    p.fillRect(image.rect(), g);
    Plate(p, QRectF(2, 2, 325, 199), 6);
    Well(p, QRectF(8, 6, 313, 191));
    // An accent line just above the bottom edge, as on the main background.
    p.fillRect(QRect(12, 199, 305, 1), kAccentDim);
    return image;
}

// The About box: the bold product label stands at the top left, the one-line notice near the
// bottom; the emblem fills the right.
QImage About() {
    QImage image = Canvas(208, 142);
    QPainter p(&image);
    // A diagonal gradient, near black at the top left and lighter towards the bottom right.
    QLinearGradient g(0, 0, 208, 142);
    g.setColorAt(0, QColor(0x05, 0x06, 0x07));
    g.setColorAt(1, QColor(0x1b, 0x1e, 0x22));
    p.fillRect(image.rect(), g);
    // The same emblem as the icon, turned 0.07 of a revolution, larger and dimmed to 0.55 so it
    // stays behind the text.
    Globe(p, QPointF(158, 70), 34, 0.07, 0.55);
    // Accent rule under the title and a quiet band for the notice.
    QLinearGradient rule(10, 0, 150, 0);
    // The rule fades from the accent to transparent over its 140 pixels.
    rule.setColorAt(0, kAccent);
    rule.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(10, 42, 140, 1.5), rule);
    // A half-dark band from y 116 to the bottom with a lighter one-pixel line on its top edge.
    p.fillRect(QRect(0, 116, 208, 26), QColor(0, 0, 0, 150));
    p.fillRect(QRect(0, 116, 208, 1), QColor(0x2a, 0x2e, 0x33));
    return image;
}

// ---- Small pictures ----------------------------------------------------------------------

QImage Switch(bool on) {
    // 52 x 23 on a transparent canvas; only the track and knob are painted.
    QImage image = Canvas(52, 23);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(2.5, 3.5, 47, 16);
    QLinearGradient g(track.topLeft(), track.bottomLeft());
    // On: accent gradient, dim at the top and bright at the bottom; off: a dark track that
    // lightens downwards.
    if (on) {
        g.setColorAt(0, kAccentDim);
        g.setColorAt(1, kAccent);
    } else {
        g.setColorAt(0, QColor(0x0b, 0x0c, 0x0e));
        g.setColorAt(1, QColor(0x24, 0x28, 0x2d));
    }
    p.setPen(QPen(on ? kAccent.lighter(120) : QColor(0x4a, 0x4f, 0x55), 1));
    p.setBrush(g);
    p.drawRoundedRect(track, 8, 8);
    // The knob sits at the right end when on and the left when off; 41.5 plus its radius 7.5
    // reaches x 49, inside the track's right edge at 49.5.
    const QPointF knob(on ? 41.5 : 10.5, 11.5);
    // The highlight centre is shifted up and left of the knob, giving a light from the top left.
    QRadialGradient k(knob + QPointF(-2, -2), 9);
    k.setColorAt(0, QColor(0xf2, 0xf4, 0xf6));
    k.setColorAt(1, kSilverDim);
    p.setPen(QPen(QColor(0x2a, 0x2e, 0x33), 1));
    p.setBrush(k);
    p.drawEllipse(knob, 7.5, 7.5);
    return image;
}

QImage Arrow(bool open) {
    QImage image = Canvas(15, 17);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF tri;
    if (open)
        tri << QPointF(2, 5) << QPointF(13, 5) << QPointF(7.5, 12.5);
    else
        tri << QPointF(4, 3) << QPointF(11.5, 8.5) << QPointF(4, 14);
    p.setPen(
        QPen(open ? kAccent.lighter(130) : kSilver, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(open ? kAccent : kSilverDim);
    p.drawPolygon(tri);
    return image;
}

QImage Light(const QColor& colour) {
    QImage image = Canvas(14, 14);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x05, 0x05, 0x05));
    // A near-black disc of radius 6.5 behind a 5.5 coloured ball leaves a one-pixel dark ring; the
    // small white ellipse is the reflection.
    p.drawEllipse(QPointF(7, 7), 6.5, 6.5);
    QRadialGradient g(QPointF(5.5, 5), 7);
    g.setColorAt(0, colour.lighter(170));
    g.setColorAt(0.45, colour);
    g.setColorAt(1, colour.darker(260));
    p.setBrush(g);
    p.drawEllipse(QPointF(7, 7), 5.5, 5.5);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(QPointF(5.2, 4.6), 1.6, 1.1);
    return image;
}

// A small square key with a glyph; the glyph is drawn in a 0..1 unit box.
QImage Key(int w, int h, const std::function<void(QPainter&)>& glyph) {
    QImage image = Canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face(0.5, 0.5, w - 1, h - 1);
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    g.setColorAt(0, QColor(0x33, 0x38, 0x3e));
    g.setColorAt(1, QColor(0x16, 0x19, 0x1c));
    p.setPen(QPen(QColor(0x4c, 0x52, 0x59), 1));
    p.setBrush(g);
    p.drawRoundedRect(face, 3, 3);
    // The glyph's unit box becomes a centred square min(w, h) - 8 pixels wide: a 21 x 17 key gets
    // 9 pixels at offset 6, 4; a 21 x 21 key gets 13 at 4, 4. Pen widths are scaled too, so a
    // width of 0.16 is about 1.4 pixels on the smaller key.
    const qreal side = qMin(w, h) - 8;
    p.translate((w - side) / 2.0, (h - side) / 2.0);
    p.scale(side, side);
    glyph(p);
    return image;
}

QPen GlyphPen(const QColor& c, qreal width = 0.16) {
    // Width in unit-box units; round caps and joins keep the scaled-up ends soft.
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Cross(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c));
    p.drawLine(QPointF(0.12, 0.12), QPointF(0.88, 0.88));
    p.drawLine(QPointF(0.88, 0.12), QPointF(0.12, 0.88));
}

void Check(QPainter& p, const QColor& c) {
    p.setPen(GlyphPen(c, 0.18));
    p.setBrush(Qt::NoBrush);
    QPolygonF v;
    v << QPointF(0.05, 0.55) << QPointF(0.38, 0.88) << QPointF(0.95, 0.15);
    p.drawPolyline(v);
}

// File name and glyph of each command key; main draws each on a 21 x 21 key. ink is captured by
// value in the lambdas that use it.
std::vector<std::pair<QString, std::function<void(QPainter&)>>> Commands() {
    const QColor ink = kSilver;
    return {
        {QStringLiteral("cmd_go.png"),
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             QPolygonF t;
             t << QPointF(0.15, 0.05) << QPointF(0.95, 0.5) << QPointF(0.15, 0.95);
             p.drawPolygon(t);
         }},
        {QStringLiteral("cmd_cancel.png"),
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0xc8, 0x4b, 0x3c));
             p.drawRoundedRect(QRectF(0.12, 0.12, 0.76, 0.76), 0.12, 0.12);
         }},
        {QStringLiteral("cmd_add.png"),
         [ink](QPainter& p) {
             p.setPen(GlyphPen(ink, 0.2));
             p.drawLine(QPointF(0.5, 0.08), QPointF(0.5, 0.92));
             p.drawLine(QPointF(0.08, 0.5), QPointF(0.92, 0.5));
         }},
        {QStringLiteral("cmd_edit.png"),
         [ink](QPainter& p) {
             p.setPen(GlyphPen(ink, 0.08));
             p.setBrush(kSilverDim);
             QPolygonF pencil;
             pencil << QPointF(0.70, 0.05) << QPointF(0.95, 0.30) << QPointF(0.32, 0.93)
                    << QPointF(0.05, 0.95) << QPointF(0.07, 0.68);
             p.drawPolygon(pencil);
             p.setPen(GlyphPen(kAccent, 0.08));
             p.drawLine(QPointF(0.60, 0.15), QPointF(0.85, 0.40));
         }},
        {QStringLiteral("cmd_delete.png"),
         [](QPainter& p) {
             p.setPen(GlyphPen(QColor(0xc8, 0x4b, 0x3c), 0.2));
             p.drawLine(QPointF(0.1, 0.5), QPointF(0.9, 0.5));
         }},
        {QStringLiteral("cmd_update.png"),
         [ink](QPainter& p) {
             p.setPen(GlyphPen(ink, 0.13));
             p.setBrush(Qt::NoBrush);
             // Angles are in sixteenths of a degree: the arc starts at 40 degrees and runs 280,
             // leaving an 80 degree gap on the right side; the arrowhead is drawn near the upper
             // end of that gap.
             p.drawArc(QRectF(0.1, 0.1, 0.8, 0.8), 40 * 16, 280 * 16);
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             QPolygonF head;
             head << QPointF(0.62, 0.02) << QPointF(0.98, 0.22) << QPointF(0.62, 0.42);
             p.drawPolygon(head);
         }},
        {QStringLiteral("cmd_close.png"), [ink](QPainter& p) { Cross(p, ink); }},
        {QStringLiteral("cmd_save.png"),
         [ink](QPainter& p) {
             p.setPen(GlyphPen(ink, 0.08));
             p.setBrush(kSilverDim);
             QPolygonF disk;
             disk << QPointF(0.05, 0.05) << QPointF(0.78, 0.05) << QPointF(0.95, 0.22)
                  << QPointF(0.95, 0.95) << QPointF(0.05, 0.95);
             p.drawPolygon(disk);
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0x16, 0x19, 0x1c));
             p.drawRect(QRectF(0.22, 0.05, 0.5, 0.3));
             p.setBrush(kAccent);
             p.drawRect(QRectF(0.22, 0.58, 0.56, 0.3));
         }},
        {QStringLiteral("cmd_print.png"),
         [ink](QPainter& p) {
             p.setPen(GlyphPen(ink, 0.07));
             p.setBrush(QColor(0xf2, 0xf4, 0xf6));
             p.drawRect(QRectF(0.25, 0.03, 0.5, 0.35));
             p.setBrush(kSilverDim);
             p.drawRoundedRect(QRectF(0.03, 0.33, 0.94, 0.42), 0.08, 0.08);
             p.setBrush(QColor(0xf2, 0xf4, 0xf6));
             p.drawRect(QRectF(0.25, 0.6, 0.5, 0.37));
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             p.drawEllipse(QPointF(0.82, 0.45), 0.05, 0.05);
         }},
    };
}

QImage Icon(int side) {
    QImage image = Canvas(side, side);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, QColor(0x24, 0x28, 0x2d));
    g.setColorAt(1, QColor(0x08, 0x09, 0x0a));
    // Border width s / 32, at least 1; corner radius s / 5; the globe takes 0.3 of the side at
    // full strength.
    p.setPen(QPen(kAccentDim, qMax(1.0, s / 32)));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s / 5, s / 5);
    Globe(p, QPointF(s / 2, s / 2), s * 0.3, 0.07, 1.0);
    return image;
}

// ---- The animation -----------------------------------------------------------------------

constexpr int kAviWidth = 85;
constexpr int kAviHeight = 75;
// 41 frames at 12 per second: one turn of the globe takes about 3.4 seconds.
constexpr int kAviFrames = 41;
constexpr int kAviFps = 12;

// 128 greys from black to near white, then 128 steps from black through the accent to a
// light accent: enough for anti-aliased silver lines and the teal orbit.
std::array<QRgb, 256> AviPalette() {
    std::array<QRgb, 256> pal{};
    for (int i = 0; i < 128; ++i) {
        // Odd values 1 to 255, so index 0 is near black, not pure black.
        const int v = i * 2 + 1;
        pal[std::size_t(i)] = qRgb(v, v, v);
    }
    const QColor light(0xd8, 0xf4, 0xfa);
    for (int i = 0; i < 128; ++i) {
        // The first 70 % of the accent half ramps from black to the accent, the rest from the
        // accent to the light accent: index 128 is black, 128 + 89 is close to kAccent and 255 is
        // the light accent.
        const qreal t = i / 127.0;
        QColor c;
        if (t < 0.7) {
            const qreal u = t / 0.7;
            c = QColor::fromRgbF(kAccent.redF() * u, kAccent.greenF() * u, kAccent.blueF() * u);
        } else {
            const qreal u = (t - 0.7) / 0.3;
            c = QColor::fromRgbF(kAccent.redF() + (light.redF() - kAccent.redF()) * u,
                                 kAccent.greenF() + (light.greenF() - kAccent.greenF()) * u,
                                 kAccent.blueF() + (light.blueF() - kAccent.blueF()) * u);
        }
        pal[std::size_t(128 + i)] = c.rgb();
    }
    return pal;
}

// Each pixel takes the palette index with the smallest weighted squared distance, weights 3, 4 and
// 2 for red, green and blue; the strict comparison keeps the lowest index on a tie.
std::vector<uchar> Quantise(const QImage& frame, const std::array<QRgb, 256>& pal) {
    std::vector<uchar> out(std::size_t(frame.width()) * std::size_t(frame.height()));
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb c = frame.pixel(x, y);
            int best = 0;
            long bestDistance = -1;
            for (int i = 0; i < 256; ++i) {
                const long dr = qRed(c) - qRed(pal[std::size_t(i)]);
                const long dg = qGreen(c) - qGreen(pal[std::size_t(i)]);
                const long db = qBlue(c) - qBlue(pal[std::size_t(i)]);
                const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (bestDistance < 0 || d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            out[std::size_t(y) * std::size_t(frame.width()) + std::size_t(x)] = uchar(best);
        }
    }
    return out;
}

// One frame as RLE8: rows bottom first, runs of equal pixels, literal stretches in absolute
// mode, an end-of-line after each row and the end-of-bitmap mark.
QByteArray EncodeRle8(const std::vector<uchar>& pixels, int w, int h) {
    QByteArray out;
    const auto put = [&out](int b) { out.append(char(uchar(b))); };
    for (int row = 0; row < h; ++row) {
        // Rows are taken bottom first, as a bitmap with positive height stores them.
        const uchar* line = pixels.data() + std::size_t(h - 1 - row) * std::size_t(w);
        int x = 0;
        while (x < w) {
            int run = 1;
            // A run is capped at 255 because its count is one byte.
            while (x + run < w && run < 255 && line[x + run] == line[x])
                ++run;
            // Runs of three or more are written as count and index; so is anything in the last two
            // pixels of a row, which are too few for absolute mode.
            if (run >= 3 || w - x < 3) {
                put(run);
                put(line[x]);
                x += run;
                continue;
            }
            // Literal stretch up to the next run of three or more.
            int n = 0;
            // The literal stretch ends before three equal pixels in a row, at the row's end, or at
            // 255 pixels.
            while (x + n < w && n < 255) {
                if (x + n + 2 < w && line[x + n] == line[x + n + 1] &&
                    line[x + n] == line[x + n + 2])
                    break;
                ++n;
            }
            // Absolute mode needs at least three pixels, since counts 0 to 2 after a zero byte are
            // escape codes, so a shorter stretch goes out one pixel at a time as runs of one.
            if (n < 3) {
                put(1);
                put(line[x]);
                x += 1;
                continue;
            }
            // Row 5 5 5 5 7 8 9 7 becomes 04 05, then 00 04 07 08 09 07; an odd count would take a
            // padding zero to keep the stretch word aligned.
            put(0);
            put(n);
            for (int i = 0; i < n; ++i)
                put(line[x + i]);
            if (n & 1)
                put(0);
            x += n;
        }
        // A zero pair ends each row but the last, which is followed only by the end-of-bitmap pair
        // 00 01 below.
        if (row + 1 < h) {
            put(0);
            put(0);
        }
    }
    put(0);
    put(1);
    return out;
}

// Little-endian, the byte order RIFF uses for every number.
void Le32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}
void Le16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}
// Four-character id, the data's size without padding, the data, then one zero byte when that size
// is odd, so chunks stay on even offsets.
QByteArray Chunk(const char* id, const QByteArray& data) {
    QByteArray b(id, 4);
    Le32(b, quint32(data.size()));
    b += data;
    if (data.size() & 1)
        b.append('\0');
    return b;
}
// A LIST chunk whose data begins with its four-character type.
QByteArray List(const char* type, const QByteArray& body) {
    return Chunk("LIST", QByteArray(type, 4) + body);
}

QByteArray Avi() {
    const auto pal = AviPalette();
    std::vector<QByteArray> frames;
    int largest = 0;
    // Frame i shows turn i / 41, so the frame after the last would equal the first and the loop
    // plays without a jump.
    for (int i = 0; i < kAviFrames; ++i) {
        QImage frame(kAviWidth, kAviHeight, QImage::Format_RGB32);
        frame.fill(Qt::black);
        {
            QPainter p(&frame);
            Globe(p, QPointF(kAviWidth / 2.0, kAviHeight / 2.0), 24, qreal(i) / kAviFrames);
        }
        frames.push_back(EncodeRle8(Quantise(frame, pal), kAviWidth, kAviHeight));
        // The largest encoded frame sizes both the suggested buffer and the byte rate.
        largest = qMax(largest, int(frames.back().size()));
    }

    QByteArray avih;
    // 1000000 / 12 is 83333 microseconds a frame.
    Le32(avih, 1000000 / kAviFps);          // microseconds a frame
    Le32(avih, quint32(largest * kAviFps)); // most bytes a second
    Le32(avih, 0);                          // padding granularity
    Le32(avih, 0x10);                       // has an index
    Le32(avih, kAviFrames);                 // total frames
    Le32(avih, 0);                          // initial frames
    Le32(avih, 1);                          // streams
    Le32(avih, quint32(largest));           // suggested buffer
    Le32(avih, kAviWidth);
    Le32(avih, kAviHeight);
    // Four reserved words, all zero.
    for (int i = 0; i < 4; ++i)
        Le32(avih, 0);

    // A video stream whose handler is "mrle", the RLE codec.
    QByteArray strh("vids", 4);
    strh += QByteArray("mrle", 4);
    Le32(strh, 0);          // flags
    Le16(strh, 0);          // priority
    Le16(strh, 0);          // language
    Le32(strh, 0);          // initial frames
    Le32(strh, 1);          // scale
    Le32(strh, kAviFps);    // rate
    Le32(strh, 0);          // start
    Le32(strh, kAviFrames); // length
    Le32(strh, quint32(largest));
    // All bits set: the default quality.
    Le32(strh, 0xffffffffu); // quality
    Le32(strh, 0);           // sample size
    // The frame rectangle as left, top, right and bottom, 16 bits each.
    Le16(strh, 0);
    Le16(strh, 0);
    Le16(strh, kAviWidth);
    Le16(strh, kAviHeight);

    QByteArray strf;
    // A 40-byte bitmap header: positive height, so rows run bottom first as the encoder writes
    // them; one plane; 8 bits a pixel; all 256 palette entries used. The palette follows as blue,
    // green, red and a zero byte.
    Le32(strf, 40);
    Le32(strf, kAviWidth);
    Le32(strf, kAviHeight);
    Le16(strf, 1);
    Le16(strf, 8);
    Le32(strf, 1); // RLE8
    Le32(strf, 0);
    Le32(strf, 0);
    Le32(strf, 0);
    Le32(strf, 256);
    Le32(strf, 0);
    for (QRgb c : pal) {
        strf.append(char(qBlue(c)));
        strf.append(char(qGreen(c)));
        strf.append(char(qRed(c)));
        strf.append('\0');
    }

    // RIFF nesting: the hdrl list holds the main header and one strl list with the stream header
    // and format.
    const QByteArray hdrl =
        List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
    QByteArray movi;
    QByteArray idx1;
    for (const QByteArray& f : frames) {
        idx1 += QByteArray("00dc", 4);
        Le32(idx1, 0x10); // key frame
        // Offsets count from the movi list's type field, so the first frame sits at 4; after a
        // first frame of 1000 bytes the second sits at 4 + 8 + 1000 = 1012, and an odd frame adds
        // its padding byte.
        Le32(idx1, quint32(4 + movi.size()));
        Le32(idx1, quint32(f.size()));
        movi += Chunk("00dc", f);
    }
    const QByteArray body = QByteArray("AVI ", 4) + hdrl + List("movi", movi) + Chunk("idx1", idx1);
    QByteArray file("RIFF", 4);
    // The RIFF size counts everything after the size field: the "AVI " type and all the lists and
    // chunks.
    Le32(file, quint32(body.size()));
    return file + body;
}

void WriteFile(const QString& name, const QByteArray& bytes) {
    // Truncate lets a rerun replace the old file; a short write counts as a failure like a failed
    // open.
    QFile f(g_folder + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        Die(name + QStringLiteral(": ") + f.errorString());
}

} // namespace

int main(int argc, char** argv) {
    // Without a named platform the offscreen one is used, so drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kivra_make_data <folder>\n");
        return 2;
    }
    // The folder must already exist; only its icons subfolder is made here.
    g_folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir(g_folder).exists())
        Die(g_folder + QStringLiteral(": no such folder"));

    SaveJpeg(Background(), QStringLiteral("background.jpg"));
    SaveJpeg(Wide(), QStringLiteral("wide.jpg"));
    SaveJpeg(About(), QStringLiteral("about.jpg"));
    SavePng(Switch(false), QStringLiteral("switch_off.png"));
    SavePng(Switch(true), QStringLiteral("switch_on.png"));
    SavePng(Arrow(false), QStringLiteral("arrow_closed.png"));
    SavePng(Arrow(true), QStringLiteral("arrow_open.png"));
    SavePng(Light(QColor(0xd8, 0x3a, 0x2e)), QStringLiteral("light_red.png"));
    SavePng(Light(QColor(0x3c, 0xcf, 0x4e)), QStringLiteral("light_green.png"));
    SavePng(Key(21, 17, [](QPainter& p) { Check(p, QColor(0x5c, 0xd6, 0x6b)); }),
            QStringLiteral("btn_yes.png"));
    SavePng(Key(21, 17, [](QPainter& p) { Cross(p, QColor(0xe0, 0x5a, 0x4a)); }),
            QStringLiteral("btn_no.png"));
    for (const auto& [name, glyph] : Commands())
        SavePng(Key(21, 21, glyph), name);
    SavePng(Icon(32), QStringLiteral("icon32.png"));
    SavePng(Icon(16), QStringLiteral("icon16.png"));
    // The desktop's menus and launchers pick from the sizes of the icon theme.
    if (!QDir(g_folder).mkpath(QStringLiteral("icons")))
        Die(g_folder + QStringLiteral("/icons: cannot be made"));
    // One file per icon-theme size, named by its side: kivra_16.png up to kivra_256.png.
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256})
        SavePng(Icon(side), QStringLiteral("icons/kivra_%1.png").arg(side));
    WriteFile(QStringLiteral("clspin.avi"), Avi());
    return 0;
}
