# desgen.m4: DESGEN_PROG_FRAGMENTS, which finds desgen-fragments for a
# project built with autoconf.                            -*- Autoconf -*-
# serial 1
#
# SPDX-FileCopyrightText: 2026 The desgen authors
# SPDX-License-Identifier: ISC
#
# desgen installs this file into <prefix>/share/aclocal.  aclocal finds it
# there when <prefix> is its own (/usr, say); for another prefix, run
# autoreconf with ACLOCAL_PATH=<prefix>/share/aclocal.  A configure.ac that
# says m4_pattern_forbid([^DESGEN_]) stops at autoreconf when aclocal did
# not find the file, rather than writing a configure that skips the macro.

# DESGEN_PROG_FRAGMENTS
# ---------------------
# Sets and substitutes DESGEN_FRAGMENTS, the path of desgen-fragments of the
# build machine: the generators run while the project builds, so they are
# the build machine's programs, in a cross build too.  Where the variable is
# not set, configure asks the build machine's pkg-config for desgen.pc's
# variable fragments, and else looks for desgen-fragments on PATH.
#
# The build machine's pkg-config is PKG_CONFIG_FOR_BUILD; by default, in a
# native build, PKG_CONFIG, else pkg-config on PATH.  In a cross build it
# searches PKG_CONFIG_PATH_FOR_BUILD and its own default folders, never the
# target's PKG_CONFIG_PATH or PKG_CONFIG_LIBDIR; in a native build
# PKG_CONFIG_PATH_FOR_BUILD, where set, does the same, and otherwise the
# build machine's PKG_CONFIG_PATH and PKG_CONFIG_LIBDIR, being the target's
# too, are searched.  PKG_CONFIG_SYSROOT_DIR, which is the target's, is
# cleared for it.
#
# Then `desgen-fragments --probe` checks that the command and the six
# generators run here; where it refuses one, configure stops with its
# message, and with the generators that SCHEDGEN to MIXGEN name, where set.
# These and DIGESTS are desgen-fragments' own variables, kept by configure
# (precious) and substituted: a Makefile that exports them runs the command
# with the settings that configure was given.
AC_DEFUN([DESGEN_PROG_FRAGMENTS],
[AC_PREREQ([2.64])dnl
dnl A DESGEN_ name left in configure is a macro that was not found.
m4_pattern_forbid([^_?DESGEN_[A-Z_]+$])dnl
m4_pattern_allow([^DESGEN_FRAGMENTS$])dnl
AC_ARG_VAR([DESGEN_FRAGMENTS], [desgen-fragments of the build machine, the command that writes the fragments])dnl
AC_ARG_VAR([PKG_CONFIG_FOR_BUILD], [the build machine's pkg-config, which finds desgen.pc])dnl
AC_ARG_VAR([PKG_CONFIG_PATH_FOR_BUILD], [folders where PKG_CONFIG_FOR_BUILD looks for desgen.pc])dnl
m4_foreach_w([desgen_variable], [SCHEDGEN BOXGEN PARITYGEN ENTRYGEN TAILGEN MIXGEN],
  [AC_ARG_VAR(desgen_variable, [the generator desgen-fragments runs, in place of its own ]m4_tolower(desgen_variable))])dnl
AC_ARG_VAR([DIGESTS], [the known digests of the fragments, in place of those of desgen-fragments])dnl
dnl "maybe" before a compiler has told: taken for a cross build.
AS_IF([test -z "$PKG_CONFIG_FOR_BUILD" && test "x$cross_compiling" = xno],
  [PKG_CONFIG_FOR_BUILD=$PKG_CONFIG])
AC_PATH_PROG([PKG_CONFIG_FOR_BUILD], [pkg-config])
desgen_pc_path=PKG_CONFIG_PATH
AS_IF([test "x$cross_compiling" != xno || test -n "$PKG_CONFIG_PATH_FOR_BUILD"],
  [desgen_pc_path=PKG_CONFIG_PATH_FOR_BUILD])
AS_IF([test -z "$DESGEN_FRAGMENTS" && test -n "$PKG_CONFIG_FOR_BUILD"],
  [AC_MSG_CHECKING([for desgen-fragments in desgen.pc of $PKG_CONFIG_FOR_BUILD])
   AS_IF([test $desgen_pc_path = PKG_CONFIG_PATH],
     [DESGEN_FRAGMENTS=`(AS_UNSET([PKG_CONFIG_SYSROOT_DIR])
        $PKG_CONFIG_FOR_BUILD --variable=fragments desgen) 2>/dev/null`],
     [DESGEN_FRAGMENTS=`(AS_UNSET([PKG_CONFIG_SYSROOT_DIR])
        AS_UNSET([PKG_CONFIG_LIBDIR])
        PKG_CONFIG_PATH=$PKG_CONFIG_PATH_FOR_BUILD; export PKG_CONFIG_PATH
        $PKG_CONFIG_FOR_BUILD --variable=fragments desgen) 2>/dev/null`])
   AC_MSG_RESULT([${DESGEN_FRAGMENTS:-no}])])
AS_IF([test -z "$DESGEN_FRAGMENTS"], [AC_PATH_PROG([DESGEN_FRAGMENTS], [desgen-fragments])])
AS_IF([test -z "$DESGEN_FRAGMENTS"],
  [AC_MSG_ERROR([no desgen-fragments from the build machine's pkg-config or on PATH; put <desgen prefix>/share/pkgconfig on $desgen_pc_path or <desgen prefix>/bin on PATH, or set DESGEN_FRAGMENTS])])
dnl make splits a command or prerequisite at a blank (pkg-config writes one
dnl as "\ ").
AS_CASE([$DESGEN_FRAGMENTS], [*' '*],
  [AC_MSG_ERROR([desgen: DESGEN_FRAGMENTS is $DESGEN_FRAGMENTS, a path with a space, which make cannot name as a prerequisite; install desgen into a prefix without one, or set DESGEN_FRAGMENTS to a path without one])])

AC_MSG_CHECKING([whether desgen-fragments and the six generators run here])
dnl The shell runs an empty file as an empty script, with status 0, and
dnl fails to start a program of another machine with 126 or 127 and a last
dnl line that ends "<path>: <reason>" (a line number there is a script's).
desgen_fix='Put <desgen prefix>/bin of a desgen installed for this machine on PATH, or set DESGEN_FRAGMENTS'
desgen_not=
AS_IF([test -d "$DESGEN_FRAGMENTS"], [desgen_not='is a folder, not a program'],
  [test ! -f "$DESGEN_FRAGMENTS"], [desgen_not='is missing'],
  [test ! -s "$DESGEN_FRAGMENTS"], [desgen_not='is an empty file, not a program'])
AS_IF([test -n "$desgen_not"],
  [AC_MSG_RESULT([no])
   AC_MSG_ERROR([desgen: the program $DESGEN_FRAGMENTS $desgen_not.  $desgen_fix])])
desgen_status=0
desgen_said=`SCHEDGEN=$SCHEDGEN BOXGEN=$BOXGEN PARITYGEN=$PARITYGEN ENTRYGEN=$ENTRYGEN \
  TAILGEN=$TAILGEN MIXGEN=$MIXGEN "$DESGEN_FRAGMENTS" --probe 2>&1 >/dev/null` || desgen_status=$?
desgen_why=
AS_CASE([$desgen_status:$desgen_said], [126:desgen:*|127:desgen:*], [],
  [126:*|127:*],
  [desgen_last=`AS_ECHO(["$desgen_said"]) | sed -n '$p'`
   desgen_why=${desgen_last##*"$DESGEN_FRAGMENTS: "}
   AS_CASE([$desgen_last], [*"$DESGEN_FRAGMENTS: "*], [], [desgen_why=])
   AS_CASE([$desgen_why], [@<:@0-9@:>@*|"line "@<:@0-9@:>@*], [desgen_why=])])
AS_CASE([$desgen_status:$desgen_said],
  [0:*], [AC_MSG_RESULT([yes])],
  [1:desgen:*],
  [AC_MSG_RESULT([no])
   AC_MSG_ERROR([$desgen_said])],
  [AC_MSG_RESULT([no])
   AS_IF([test -n "$desgen_why"],
     [AC_MSG_ERROR([desgen: the program $DESGEN_FRAGMENTS cannot be started on this machine ($desgen_why), so it may have been built for another machine.  $desgen_fix])])
   AC_MSG_ERROR([desgen: the program $DESGEN_FRAGMENTS does not answer --probe as desgen-fragments does: it gave status $desgen_status and said "$desgen_said".  $desgen_fix])])
])
