#!/usr/bin/perl
# Holds the save lock of bank file NAME in DIRECTORY as any other program
# that follows the documented protocol would: an exclusive OFD lock of one
# byte of DIRECTORY/Keepvault.lock, at FNV-1a (64 bits) of NAME with ASCII
# letters upper-cased, mod 2^31. Creates READY once it holds the lock, then
# holds it until killed. Linux x86-64 (the numbers of its fcntl).
# Usage: hold_lock.pl DIRECTORY NAME READY
use strict;
use warnings;
use Fcntl qw(O_RDWR O_CREAT O_NOFOLLOW);

my ($directory, $name, $ready) = @ARGV;
my $offset = do {
  use integer;
  my $hash = -3750763034362895579;  # 0xcbf29ce484222325
  (my $upper = $name) =~ tr/a-z/A-Z/;
  for my $byte (unpack 'C*', $upper) { $hash ^= $byte; $hash *= 1099511628211; }
  $hash & 0x7FFFFFFF;
};
use constant { F_OFD_SETLK => 37, F_WRLCK => 1, SEEK_SET => 0 };
sysopen(my $lock, "$directory/Keepvault.lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0666)
  or die "hold_lock: cannot open the lock file: $!\n";
# struct flock: l_type, l_whence, (pad), l_start, l_len, l_pid, (pad)
fcntl($lock, F_OFD_SETLK, pack('s s x4 q q l x4', F_WRLCK, SEEK_SET, $offset, 1, 0))
  or die "hold_lock: cannot take byte $offset: $!\n";
open(my $signal, '>', $ready) or die "hold_lock: cannot create $ready: $!\n";
close($signal);
sleep 1 while 1;
