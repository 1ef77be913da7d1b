// The text library: brio::string, the brace formatter, the print helpers and
// the container printer. Header-only.
#ifndef QUIX_BRIO_BRIO_H
#define QUIX_BRIO_BRIO_H

#include "brio/pretty_print.h"
#include "brio/format.h"
#include "brio/string.h"
#include "brio/print.h"

#endif
