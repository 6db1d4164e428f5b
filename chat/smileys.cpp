/*
 * Maps typed smiley codes to picture numbers and paints those pictures with QPainter instead of
 * loading image files. The code table, the picker table and the switch in DrawFace share one
 * numbering from 0 to SmileyCount-1, so a change to one has to be carried to the others. Text goes
 * through MatchSmiley to a number, and that number indexes the list from SmileyPictures. The
 * tables and the picture list are function-local statics, built on first use and then handed out
 * by reference.
 */
#include "chat/smileys.h"

#include <QPainter>
#include <QPainterPath>

const std::vector<TSmileyCode>& SmileyCodes() {
    // No code here is the beginning of another one, so the order does not change a result at
    // present. A new code that starts with an existing one must stand before it, or the shorter
    // code would match first.
    static const std::vector<TSmileyCode> codes = {
        {QStringLiteral(":)"), 0},   {QStringLiteral(":/"), 1},
        {QStringLiteral(":("), 2},   {QStringLiteral("8:O"), 3},
        {QStringLiteral(":O"), 3},   {QStringLiteral(":o"), 3},
        {QStringLiteral(";)"), 4},   {QStringLiteral(":p"), 5},
        {QStringLiteral(":d"), 5},   {QStringLiteral(":P"), 5},
        {QStringLiteral(":D"), 6},   {QStringLiteral(":X"), 7},
        {QStringLiteral(":7"), 8},   {QStringLiteral(":II"), 9},
        {QStringLiteral(":*"), 10},  {QStringLiteral(":'("), 11},
        {QStringLiteral(":`("), 11}, {QStringLiteral(":["), 12},
        {QStringLiteral(":-["), 12}, {QStringLiteral("O:-)"), 13},
        {QStringLiteral("O:)"), 13}, {QStringLiteral(":!"), 14},
        {QStringLiteral(":-!"), 14}, {QStringLiteral(":S"), 15},
        {QStringLiteral(":-S"), 15}, {QStringLiteral(":Y"), 16},
        {QStringLiteral("8)"), 17},  {QString::fromUtf8("\u00A7)"), 18},
        {QStringLiteral(";("), 19},  {QStringLiteral(":J"), 20},
        {QStringLiteral(":-)"), 0},  {QStringLiteral(":-/"), 1},
        {QStringLiteral(":-("), 2},  {QStringLiteral("8-O"), 3},
        {QStringLiteral(":-O"), 3},  {QStringLiteral(";-)"), 4},
        {QStringLiteral(":-p"), 5},  {QStringLiteral(":-d"), 5},
        {QStringLiteral(":-P"), 5},  {QStringLiteral(":-D"), 6},
        {QStringLiteral(":-X"), 7},  {QStringLiteral(":-7"), 8},
        {QStringLiteral(":-II"), 9}, {QStringLiteral(":-*"), 10},
    };
    return codes;
}

// Only codes starting exactly at Pos count: in "a:-)" Pos 1 gives picture 0 with length 3, while
// Pos 2 gives -1. "O:)" is 13 at Pos 0 but 0 at Pos 1, so text has to be scanned from left to
// right, skipping CodeLen after a match. CodeLen is left untouched when the result is -1.
int MatchSmiley(const QString& Text, int Pos, int* CodeLen) {
    if (Pos < 0 || Pos >= Text.size()) {
        return -1;
    }
    for (const TSmileyCode& c : SmileyCodes()) {
        // The length test comes first so that the view never reaches past the end of the text.
        if (Pos + c.Code.size() <= Text.size() &&
            QStringView(Text).mid(Pos, c.Code.size()) == c.Code) {
            if (CodeLen) {
                *CodeLen = static_cast<int>(c.Code.size());
            }
            return c.Picture;
        }
    }
    return -1;
}

const std::vector<TPickerEntry>& SmileyPickerEntries() {
    // Fills the 3 by 7 grid completely, with each picture in exactly one cell. Each code also
    // stands in SmileyCodes with the same picture; keep the two in step, or a picked smiley would
    // show differently in the text.
    static const std::vector<TPickerEntry> entries = {
        {QStringLiteral(":)"), 1, 1, 0},          {QStringLiteral(":("), 1, 2, 2},
        {QStringLiteral(":O"), 1, 3, 3},          {QStringLiteral(";)"), 1, 4, 4},
        {QStringLiteral("O:)"), 1, 5, 13},        {QStringLiteral(":P"), 1, 6, 5},
        {QStringLiteral(":X"), 2, 1, 7},          {QStringLiteral(":7"), 2, 2, 8},
        {QStringLiteral(":'("), 2, 3, 11},        {QStringLiteral(":II"), 2, 4, 9},
        {QStringLiteral(":!"), 2, 5, 14},         {QStringLiteral(":D"), 2, 6, 6},
        {QStringLiteral(":["), 1, 7, 12},         {QStringLiteral(":S"), 2, 7, 15},
        {QStringLiteral(":Y"), 3, 4, 16},         {QStringLiteral(":/"), 3, 5, 1},
        {QStringLiteral("8)"), 3, 1, 17},         {QStringLiteral(":J"), 3, 2, 20},
        {QStringLiteral(":*"), 3, 3, 10},         {QStringLiteral(";("), 3, 6, 19},
        {QString::fromUtf8("\u00A7)"), 3, 7, 18},
    };
    return entries;
}

namespace {

const QColor kFace(255, 214, 40);
const QColor kEdge(150, 100, 0);
const QColor kInk(60, 30, 0);

// Leaves the ink brush set, and the pen either off or thin ink after a wink. Whatever is drawn
// next must therefore choose its own pen, and its own brush if the shape can be filled.
void Eyes(QPainter& p, bool winkRight = false) {
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QRectF(5.5, 5.5, 2.2, 3.0));
    if (winkRight) {
        p.setPen(QPen(kInk, 1.2));
        p.drawLine(QPointF(11.2, 7.2), QPointF(13.8, 7.2));
    } else {
        p.drawEllipse(QRectF(11.3, 5.5, 2.2, 3.0));
    }
}

// The curve reaches only half of bend, because the control point lies off the line: bend 4.0 puts
// the middle at y 14.0. Positive values smile because y grows downwards.
void Mouth(QPainter& p, double bend) {  // bend > 0 smiles, < 0 frowns
    QPainterPath path;
    path.moveTo(5.5, 12.0);
    path.quadTo(9.5, 12.0 + bend, 13.5, 12.0);
    p.setPen(QPen(kInk, 1.3, Qt::SolidLine, Qt::RoundCap));
    // Without this the brush left by Eyes would fill the curve as a solid shape.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void Tear(QPainter& p, double x) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 150, 255));
    p.drawEllipse(QRectF(x, 9.0, 2.0, 3.2));
}

// Paints in layers, later shapes covering earlier ones, so the order within a case matters.
// Coordinates are fixed for a 19 pixel picture and are not scaled; another SmileySize would need
// new numbers here.
void DrawFace(QPainter& p, int index) {
    QColor face = kFace;
    if (index == 18) {
        face = QColor(235, 70, 50);  // little devil
    } else if (index == 12) {
        face = QColor(255, 170, 120);  // blushing
    }
    p.setPen(QPen(kEdge, 1.0));
    p.setBrush(face);
    // Centred on 9.5, 9.5; with the 1.0 wide pen the outline spans 0.5 to 18.5 and stays inside
    // the picture.
    p.drawEllipse(QRectF(1.0, 1.0, 17.0, 17.0));
    switch (index) {
        case 0:  // smile
            Eyes(p);
            Mouth(p, 4.0);
            break;
        case 1:  // doubtful
            Eyes(p);
            p.setPen(QPen(kInk, 1.3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5.5, 13.5), QPointF(13.5, 11.0));
            break;
        case 2:  // sad
            Eyes(p);
            Mouth(p, -3.5);
            break;
        case 3:  // surprised
            Eyes(p);
            p.setPen(QPen(kInk, 1.2));
            p.setBrush(QColor(120, 30, 20));
            p.drawEllipse(QRectF(7.5, 10.5, 4.0, 4.5));
            break;
        case 4:  // wink
            Eyes(p, true);
            Mouth(p, 4.0);
            break;
        case 5:  // tongue
            Eyes(p);
            Mouth(p, 2.0);
            // The tongue follows the mouth so that it covers the middle of the lip line.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(230, 60, 90));
            p.drawEllipse(QRectF(8.5, 12.2, 4.0, 3.8));
            break;
        case 6: {  // big grin
            Eyes(p);
            QPainterPath path;
            path.moveTo(4.5, 10.5);
            path.lineTo(14.5, 10.5);
            // Curves back to the starting point, which closes the outline so that the white fill
            // has a clean edge.
            path.quadTo(9.5, 19.0, 4.5, 10.5);
            p.setPen(QPen(kInk, 1.0));
            p.setBrush(Qt::white);
            p.drawPath(path);
            break;
        }
        case 7:  // sealed lips
            Eyes(p);
            p.setPen(QPen(kInk, 1.2));
            p.drawLine(QPointF(6.0, 11.0), QPointF(13.0, 14.5));
            p.drawLine(QPointF(6.0, 14.5), QPointF(13.0, 11.0));
            break;
        case 8:  // smirk
            Eyes(p);
            p.setPen(QPen(kInk, 1.3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(6.0, 12.5), QPointF(11.5, 12.5));
            p.drawLine(QPointF(11.5, 12.5), QPointF(13.5, 10.5));
            break;
        case 9:  // buck teeth
            Eyes(p);
            Mouth(p, 3.0);
            p.setPen(QPen(kInk, 0.8));
            p.setBrush(Qt::white);
            // Two teeth sharing the edge at x 9.5, drawn over the mouth line, whose lowest point
            // is y 13.5.
            p.drawRect(QRectF(7.5, 12.8, 2.0, 2.6));
            p.drawRect(QRectF(9.5, 12.8, 2.0, 2.6));
            break;
        case 10:  // kiss
            Eyes(p);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(220, 20, 60));
            p.drawEllipse(QRectF(7.8, 11.0, 3.4, 3.4));
            break;
        case 11:  // crying
            Eyes(p);
            Tear(p, 4.8);
            Tear(p, 12.3);
            // Drawn after the tears, since the mouth corners at x 5.5 and 13.5 touch them.
            Mouth(p, -3.5);
            break;
        case 12:  // embarrassed
            Eyes(p);
            p.setPen(QPen(kInk, 1.3));
            p.drawLine(QPointF(6.0, 12.5), QPointF(13.0, 12.5));
            break;
        case 13: {  // angel
            Eyes(p);
            Mouth(p, 3.5);
            p.setPen(QPen(QColor(255, 250, 170), 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(4.5, 0.3, 10.0, 3.0));
            break;
        }
        case 14:  // shouting
            Eyes(p);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(120, 30, 20));
            p.drawRect(QRectF(6.0, 10.5, 7.0, 4.5));
            break;
        case 15: {  // confused
            Eyes(p);
            QPainterPath path;
            path.moveTo(5.0, 12.5);
            path.cubicTo(7.0, 10.0, 8.5, 15.0, 10.0, 12.5);
            path.cubicTo(11.5, 10.0, 12.5, 15.0, 14.0, 12.5);
            p.setPen(QPen(kInk, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
            break;
        }
        case 16:  // yawning
            // Closed lids replace Eyes here, and the same pen goes on to outline the open mouth.
            p.setPen(QPen(kInk, 1.2));
            p.drawLine(QPointF(5.0, 7.0), QPointF(8.0, 7.0));
            p.drawLine(QPointF(11.0, 7.0), QPointF(14.0, 7.0));
            p.setBrush(QColor(120, 30, 20));
            p.drawEllipse(QRectF(6.5, 10.0, 6.0, 6.5));
            break;
        case 17:  // sunglasses
            p.setPen(QPen(Qt::black, 1.0));
            p.setBrush(Qt::black);
            p.drawRoundedRect(QRectF(3.5, 5.5, 5.0, 3.5), 1.2, 1.2);
            p.drawRoundedRect(QRectF(10.5, 5.5, 5.0, 3.5), 1.2, 1.2);
            p.drawLine(QPointF(8.5, 6.5), QPointF(10.5, 6.5));
            // Has to come after the glasses, because Mouth switches off the black brush that fills
            // them.
            Mouth(p, 3.5);
            break;
        case 18: {  // devil
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(120, 0, 0));
            // The horns mirror each other about x 9.5: the x values of matching points add up to
            // 19, as 4.0 and 15.0 do for the tips.
            QPolygonF left({QPointF(3.0, 4.5), QPointF(4.0, 0.0), QPointF(6.5, 2.5)});
            QPolygonF right({QPointF(16.0, 4.5), QPointF(15.0, 0.0), QPointF(12.5, 2.5)});
            p.drawPolygon(left);
            p.drawPolygon(right);
            Eyes(p);
            Mouth(p, 4.5);
            break;
        }
        case 19:  // sad wink
            // The right eye winks, so the single tear goes under the open left one.
            Eyes(p, true);
            Tear(p, 4.8);
            Mouth(p, -3.0);
            break;
        case 20:  // lopsided grin
            Eyes(p);
            p.setPen(QPen(kInk, 1.3, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // QPainter counts angles in sixteenths of a degree, counterclockwise from three
            // o'clock: this runs from 200 to 340 degrees through the bottom. The box is centred on
            // x 10.5, one pixel right of the face, which makes the grin lopsided.
            p.drawArc(QRectF(7.0, 7.5, 7.0, 6.5), 200 * 16, 140 * 16);
            break;
        // A number without a case keeps the bare face, so raising SmileyCount alone yields a blank
        // smiley.
        default:
            break;
    }
}

}  // namespace

QImage SmileyPicture(int Index) {
    if (Index < 0 || Index >= SmileyCount) {
        return QImage();
    }
    QImage img(SmileySize, SmileySize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill the corners around the face would show
    // them.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    DrawFace(p, Index);
    // Ends painting before the image is returned, as the painter would otherwise still be active
    // on it.
    p.end();
    return img;
}

const std::vector<QImage>& SmileyPictures() {
    // The loop runs in index order, so element i is picture i. The first call pays for all the
    // drawing.
    static const std::vector<QImage> pictures = [] {
        std::vector<QImage> all;
        for (int i = 0; i < SmileyCount; ++i) {
            all.push_back(SmileyPicture(i));
        }
        return all;
    }();
    return pictures;
}
