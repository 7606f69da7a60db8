// DESGEN_KEPT_TABLE marks a stored table that the program keeps even where
// nothing reads it, so that a generator holds its whole table set in every
// build type.  Compilers without the GNU attribute just keep what is read.
#ifndef DESGEN_KEPT_TABLE_H
#define DESGEN_KEPT_TABLE_H

#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(gnu::used)
#define DESGEN_KEPT_TABLE [[maybe_unused, gnu::used]]
#endif
#endif
#ifndef DESGEN_KEPT_TABLE
#define DESGEN_KEPT_TABLE [[maybe_unused]]
#endif

#endif
