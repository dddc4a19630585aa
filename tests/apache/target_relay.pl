#!/usr/bin/perl
# SPDX-License-Identifier: MIT
# A relay on 127.0.0.1 in front of a general-purpose HTTP server (Apache httpd). It changes one
# thing: a request target without a leading "/" ("GET user/user.html?..." as the client writes
# it) gets one ("GET /user/user.html?..."), the one form of the client that Apache refuses
# outright (400). Everything else, heads, chunk-size lines, bodies and replies, passes byte for
# byte. Requests are followed by their framing (Content-Length or chunked) so that every request
# line of a kept-alive connection is found.
#
#   target_relay.pl UPSTREAM_PORT PORT_FILE
#
# Writes the port it listens on to PORT_FILE; SIGTERM ends it and its connections.
use strict;
use warnings;
use IO::Socket::INET;
use POSIX ":sys_wait_h";

my ($upstream_port, $port_file) = @ARGV;
die "usage: target_relay.pl UPSTREAM_PORT PORT_FILE\n" unless defined $port_file;

my $listener = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 32,
                                     ReuseAddr => 1, Proto => 'tcp')
  or die "target_relay: listen: $!\n";
open(my $out, '>', "$port_file.tmp") or die "target_relay: $port_file: $!\n";
print $out $listener->sockport(), "\n";
close $out;
rename "$port_file.tmp", $port_file;

my %children;
$SIG{CHLD} = sub { while ((my $pid = waitpid(-1, WNOHANG)) > 0) { delete $children{$pid}; } };
$SIG{TERM} = sub { kill 'TERM', keys %children; exit 0; };

while (1) {
  # A bounded wait, so that SIGTERM is handled between waits.
  my $ready = '';
  vec($ready, fileno($listener), 1) = 1;
  next unless select($ready, undef, undef, 0.2);
  my $client = $listener->accept or next;
  my $pid = fork;
  if (!defined $pid) { close $client; next; }
  if ($pid == 0) {
    $SIG{TERM} = 'DEFAULT';
    $SIG{CHLD} = 'DEFAULT';
    close $listener;
    relay($client);
    exit 0;
  }
  $children{$pid} = 1;
  close $client;
}

sub write_all {
  my ($to, $data) = @_;
  my $offset = 0;
  while ($offset < length $data) {
    my $n = syswrite($to, $data, length($data) - $offset, $offset);
    return 0 unless defined $n && $n > 0;
    $offset += $n;
  }
  return 1;
}

sub relay {
  my ($client) = @_;
  my $upstream = IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => $upstream_port,
                                       Proto => 'tcp')
    or return;
  # Replies flow back unchanged in a process of their own.
  my $back = fork;
  if (defined $back && $back == 0) {
    my $data;
    while (sysread($upstream, $data, 65536)) { last unless write_all($client, $data); }
    shutdown($client, 1);
    exit 0;
  }
  my $buffer = '';
  # More bytes from the client into $buffer; false at its end.
  my $fill = sub {
    my $n = sysread($client, $buffer, 65536, length $buffer);
    return defined $n && $n > 0;
  };
  # Passes $count bytes on, from $buffer first.
  my $pass = sub {
    my ($count) = @_;
    while ($count > 0) {
      if ($buffer eq '') { return 0 unless $fill->(); }
      my $take = $count < length $buffer ? $count : length $buffer;
      return 0 unless write_all($upstream, substr($buffer, 0, $take, ''));
      $count -= $take;
    }
    return 1;
  };
  # Passes one CRLF-ended line on and returns it (undef at the end).
  my $line = sub {
    my $end;
    while (($end = index($buffer, "\r\n")) < 0) { return undef unless $fill->(); }
    my $text = substr($buffer, 0, $end + 2);
    return $pass->($end + 2) ? $text : undef;
  };
  REQUEST: while (1) {
    my $end;
    while (($end = index($buffer, "\r\n\r\n")) < 0) { last REQUEST unless $fill->(); }
    my $head = substr($buffer, 0, $end + 4, '');
    $head =~ s{^([A-Za-z]+) (?!/)([^ \r\n]+) (HTTP/\d\.\d\r\n)}{$1 /$2 $3};
    last unless write_all($upstream, $head);
    if ($head =~ /\r\ntransfer-encoding:[ \t]*chunked[ \t]*\r\n/i) {
      while (1) {
        my $size_line = $line->();
        last REQUEST unless defined $size_line;
        my ($hex) = $size_line =~ /^([0-9A-Fa-f]+)/;
        last REQUEST unless defined $hex;
        my $size = hex $hex;
        if ($size == 0) {
          # The trailer section up to its empty line.
          while (1) {
            my $trailer = $line->();
            last REQUEST unless defined $trailer;
            last if $trailer eq "\r\n";
          }
          last;
        }
        last REQUEST unless $pass->($size + 2);
      }
    } elsif ($head =~ /\r\ncontent-length:[ \t]*(\d+)[ \t]*\r\n/i) {
      last unless $pass->($1);
    }
  }
  shutdown($upstream, 1);
  waitpid($back, 0) if defined $back;
}
