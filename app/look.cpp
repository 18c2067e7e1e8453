#include "app/look.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace melodex {

namespace {
// The colours, named once: the palette and the style sheet are both made from them.
const QColor kBackground(Qt::black);
const QColor kText(0, 255, 0);
const QColor kList(0, 0, 128);
const QColor kFrame(128, 128, 128);
const QColor kButton(212, 208, 200);
const QColor kButtonText(Qt::black);
// Dimmer than the text, and still above 5:1 against the list and the selection.
const QColor kQuietText(0, 176, 0);
const QColor kQuietSelected(0, 96, 0);

QFont windowFont() {
    // The face the layout was drawn for, else the closest faces of its width.
    QFont font;
    for (const char* family :
         {"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans Condensed"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}
} // namespace

QIcon broadSearchMark() {
    // Drawn at twice its size, sharp on a screen of two device pixels per pixel.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kText);
        p.drawRoundedRect(QRectF(1, 4, 30, 24), 6, 6);
        // Two waves: "about this", the words found wherever they are.
        QPen wave(kBackground, 3.2, Qt::SolidLine, Qt::RoundCap);
        p.setPen(wave);
        p.setBrush(Qt::NoBrush);
        for (const qreal y : {12.5, 20.5}) {
            QPainterPath path(QPointF(7, y + 1));
            path.cubicTo(QPointF(11, y - 4), QPointF(14, y - 4), QPointF(16, y));
            path.cubicTo(QPointF(18, y + 4), QPointF(21, y + 4), QPointF(25, y - 1));
            p.drawPath(path);
        }
    }
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

QColor quietTextColour(bool selected) {
    return selected ? kQuietSelected : kQuietText;
}

void applyLook(QWidget* window) {
    window->setFont(windowFont());
    // The palette colours what the style draws itself (buttons, the list's
    // selection, placeholder text); the style sheet draws the frames, since on a
    // black window the style's own frames would not show.
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, kText);
    pal.setColor(QPalette::Base, kBackground);
    pal.setColor(QPalette::Text, kText);
    pal.setColor(QPalette::PlaceholderText, kText.darker());
    pal.setColor(QPalette::Highlight, kText);
    pal.setColor(QPalette::HighlightedText, kBackground);
    pal.setColor(QPalette::Button, kButton);
    pal.setColor(QPalette::ButtonText, kButtonText);
    window->setPalette(pal);
    window->setAutoFillBackground(true);

    const QString back = kBackground.name(), text = kText.name(), list = kList.name(),
                  frame = kFrame.name();
    window->setStyleSheet(
        QStringLiteral("QWidget { font-family: \"%1\"; font-size: 11px; }"
                       "#Label5 { font-weight: bold; }"
                       "#fmMain, #Panel1, #Panel2 { background: %2; }"
                       "QLabel, QCheckBox, QGroupBox { color: %3; background: transparent; }"
                       "QGroupBox { border: 1px solid %4; margin-top: 6px; }"
                       "QGroupBox::title { subcontrol-origin: margin;"
                       "  subcontrol-position: top left; left: 6px; padding: 0 2px; }"
                       "QLineEdit, QComboBox { border: 1px solid %4; background: %2; color: %3;"
                       "  padding: 0 2px; selection-background-color: %3;"
                       "  selection-color: %2; }"
                       "QComboBox::drop-down { border-left: 1px solid %4; width: 16px; }"
                       "QComboBox::down-arrow { image: url(:/arrow.png); }"
                       "QCheckBox::indicator { border: 1px solid %4; background: %2;"
                       "  width: 11px; height: 11px; }"
                       "QCheckBox::indicator:checked { image: url(:/check.png); }"
                       "QComboBox QAbstractItemView { background: %2; color: %3; }"
                       "QListView#lb { background: %5; color: %3; border: none;"
                       "  selection-background-color: %3; selection-color: %2; }")
            .arg(window->font().family(), back, text, frame, list));
}

} // namespace melodex
