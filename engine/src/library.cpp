// The shared library: every export of the core, nothing else yet.
