// SHA-256 through the system's CNG (to be written).
