#pragma once

class QComboBox;
class QPlainTextEdit;
class QStyle;

namespace rv {

// Faces and metrics that draw every text of the form whole inside the
// classic geometry, which was laid out for a 12-pixel face with half-width
// Latin letters (SimSun at 9 points).

// A drop-down list: the monospaced cut of the CJK face, whose Latin letters
// are half a CJK character wide as in the form's own face, drawn in
// listStyle, and a drop-down as wide as its longest entry.
void UseListFace(QComboBox& list, QStyle& listStyle);

// A hex text box: a compact monospaced face and a one-pixel margin, so the
// request box holds a whole 9-byte read request and the reply box a whole
// 21-byte reply, seven bytes a line.
void UseHexFace(QPlainTextEdit& box);

}  // namespace rv
