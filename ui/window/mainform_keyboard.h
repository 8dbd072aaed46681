#pragma once
// The main window's keyboard and pointer behaviour, as seen from the window's
// other areas (keyboard.h, pointer.h hold the units).

class TMainForm;
class TKeyboard;
class TPointer;

// The square's step: called by Timer1Timer once per tick, whether the square
// is visible or not.
void MoveSquare(TMainForm& Form);
// A press of any mouse button on the visible square: the about box (N2Click).
void SquareMouseDown(TMainForm& Form);

// The units InitKeyboard made (null before).
TKeyboard* KeyboardOf(const TMainForm& Form);
TPointer* PointerOf(const TMainForm& Form);
