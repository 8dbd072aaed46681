// The keyboard table, the focus that follows the pointer, dragging by the
// background and the square. Created and connected in InitKeyboard; until then
// nothing happens here.
#include "mainform.h"

void TMainForm::InitKeyboard() {}
