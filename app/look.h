#pragma once
// The window's look: black and lime throughout, a navy result list, grey frames,
// the face the layout was drawn for at 11 px.
#include <QColor>
#include <QIcon>

class QWidget;

namespace melodex {

// Gives the window and its controls their font, colours and frames.
void applyLook(QWidget* window);

// The quieter colour of the tags that follow an entry in the result list, on
// its navy or, for the selected line, on the selection's lime.
QColor quietTextColour(bool selected);

// The mark the search field shows at its left end while the broad search is on.
QIcon broadSearchMark();

} // namespace melodex
