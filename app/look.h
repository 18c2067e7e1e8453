#pragma once
// The window's look: black and lime throughout, a navy result list, grey frames,
// the face the layout was drawn for at 11 px.
class QWidget;

namespace melodex {

// Gives the window and its controls their font, colours and frames.
void applyLook(QWidget* window);

} // namespace melodex
