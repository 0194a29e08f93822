// Marks an internal function that libtovutil.so also lends to the suite's own front end.
// The front end takes the core and platform layers from the library it loads instead of
// carrying copies of its own, so that the program and the library share one UI form,
// display connection, profile and debug output. Such names are not part of the public C
// interface: the library's export map lists each one, and no outside caller should use them.
#pragma once

#define TOV_SUITE_INTERNAL __attribute__((visibility("default")))
