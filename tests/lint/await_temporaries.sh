#!/usr/bin/env bash
# Fails when an awaited call is given a braced temporary ("co_await f(x, {.a = 1})"): such an
# argument lives in the caller's expression across the suspension, which some compilers get
# wrong (a double destruction). Name the value first, then pass the name.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
hits=$(find "$root/src" -name '*.cpp' -o -name '*.h' | sort | xargs perl -0777 -ne '
  my $file = $ARGV;
  s{//[^\n]*}{}g;  # comments may mention anything
  while (/co_await\s+([^;]*?);/gs) {
    my $expr = $1;
    if ($expr =~ /[(,]\s*\{/) { (my $one = $expr) =~ s/\s+/ /g; print "$file: co_await $one\n"; }
  }')
if [ -n "$hits" ]; then
  echo "Braced temporaries passed to awaited calls (name them first):"
  echo "$hits"
  exit 1
fi
