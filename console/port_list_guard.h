#pragma once

class QComboBox;

namespace rv {

// The port list may only ever show one of its entries, because its text
// says which port is open. An entry typed and confirmed with Enter still
// picks it; any other text gives way to the selected entry's when the box
// loses the edit. A mouse-wheel turn over the list does not switch ports:
// it would silently close the open one and open its neighbour.
void KeepPortListOnItsEntries(QComboBox* list);

}  // namespace rv
