#pragma once
// Room for text, measured in the font the text is shown in, so that controls
// grow with a larger font or scale instead of cutting their text.

class QComboBox;

// Makes the drop-down list of Box at least as wide as its longest item (with
// the scroll bar the list shows when it has more items than it shows at once),
// so no item is shortened; the box itself keeps its width. Call it after the
// items change.
void FitPopupToItems(QComboBox* Box);

// Makes the closed Box at least as wide as it needs to show its longest item
// whole, with the frame, padding and margins of an editable box's edit field
// (a style sheet's among them), which the box's own size hint leaves out. Call
// it after the items change, once the box is in its window.
void FitBoxToItems(QComboBox* Box);
