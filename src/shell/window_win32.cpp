// The frameless window (to be written).
