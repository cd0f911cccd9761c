// Preloaded with `node --require` into the MCP servers the tests start: every TCP server listens
// on 127.0.0.1 only, whatever address the program asked for, and the port it got is printed on
// standard output as "KESTRO_LISTENING <port>" for the test to read.
//
// It takes hold where node binds a server's socket (Server#_listen2, node 12 to 22), so that
// listen() keeps binding at once: programs that read server.address() right after listen(0) see
// their port.
'use strict';
const net = require('net');
const bind = net.Server.prototype._listen2;
if (typeof bind !== 'function') throw new Error('hold_to_loopback: this node has no Server#_listen2');

net.Server.prototype._listen2 = function (address, port, addressType, backlog, fd, flags) {
  const tcp = (fd === undefined || fd === null || fd < 0) && typeof port === 'number' && port >= 0;
  if (tcp) {
    address = '127.0.0.1';
    addressType = 4;
    this.once('listening', () => {
      const bound = this.address();
      if (bound && typeof bound === 'object') process.stdout.write(`KESTRO_LISTENING ${bound.port}\n`);
    });
  }
  return bind.call(this, address, port, addressType, backlog, fd, flags);
};
