#!/usr/bin/env python3
"""The Meson example's two uses of a desgen generator.

  fragment.py check <program>
      At setup: <program> must be a generator; it is run with no arguments
      and must give status 1 and its usage line.  Otherwise the message says
      what the file is.
  fragment.py write <program> <digests> <output>
      At build time: <program> writes into a file beside <output>, which
      takes the name <output> only when its SHA-256 is the one that
      <digests> ("<sha256>  <file>" a line) gives for that name; anything
      else stops the build and leaves <output> as it was.  On Windows the
      fragments have CR LF line ends, and the digest is taken with CR LF
      read as LF.
"""
import hashlib
import os
import re
import subprocess
import sys

PROGRAM_HEADERS = (b'\x7fELF', b'MZ', b'\xfe\xed\xfa\xce', b'\xfe\xed\xfa\xcf',
                   b'\xce\xfa\xed\xfe', b'\xcf\xfa\xed\xfe', b'\xca\xfe\xba\xbe')


def stop(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def check(program):
    fix = 'Put the bin/ of a desgen installed for this machine first on PATH.'
    with open(program, 'rb') as f:
        head = f.read(4)
    if not head:
        stop(f'desgen: the generator {program} is an empty file, not a program.  {fix}')
    if not head.startswith(b'#!') and not head.startswith(PROGRAM_HEADERS):
        stop(f'desgen: the generator {program} is not a program of any machine (nor a script).  {fix}')
    try:
        run = subprocess.run([program], capture_output=True, timeout=30)
    except OSError as e:
        stop(f'desgen: the generator {program} cannot be started here ({e.strerror}), '
             f'so it may have been built for another machine.  {fix}')
    if run.returncode != 1 or not re.search(rb'usage: \S* \[-debug\] filename\r?\n', run.stderr):
        what = 'is a script that is not a desgen generator' if head.startswith(b'#!') \
            else 'does not run on this machine'
        stop(f'desgen: the generator {program} {what}: without arguments it gave '
             f'status {run.returncode} and no usage line.  {fix}')


def write(program, digests, output):
    name = os.path.basename(output)
    new = os.path.join(os.path.dirname(output), '.' + name + '.new.tmp')
    if os.path.exists(new):
        os.remove(new)
    try:
        status = subprocess.call([program, new])
    except OSError as e:
        stop(f'desgen: {program} cannot be started ({e.strerror})')
    if status != 0:
        # The generator said why.
        if os.path.exists(new):
            os.remove(new)
        sys.exit(1)
    if not os.path.exists(new):
        stop(f'desgen: {program} wrote no {name}')
    with open(new, 'rb') as f:
        data = f.read()
    if os.name == 'nt':
        data = data.replace(b'\r\n', b'\n')
    got = hashlib.sha256(data).hexdigest()
    want = ''
    with open(digests) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 2 and fields[1] == name:
                want = fields[0]
    if got != want:
        os.remove(new)
        stop(f'desgen: {name} written by {program} differs from the known fragment '
             f'(sha256 {got}, expected {want})')
    os.replace(new, output)


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'check':
        check(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == 'write':
        write(*sys.argv[2:])
    else:
        stop('usage: fragment.py check <program> | write <program> <digests> <output>')
