// Least stand-ins for what other work builds. Each keeps the name of the real one, which
// replaces it.
