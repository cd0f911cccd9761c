// Preloaded with `node --require` into the MCP servers the tests start: every TCP server listens
// on 127.0.0.1 only, whatever address the program asked for, and the port it got is printed on
// standard output as "KESTRO_LISTENING <port>" for the test to read.
'use strict';
const net = require('net');
const listen = net.Server.prototype.listen;

net.Server.prototype.listen = function (...args) {
  const callback = typeof args[args.length - 1] === 'function' ? args.pop() : undefined;
  let options;
  if (args.length > 0 && args[0] !== null && typeof args[0] === 'object' && !('_handle' in args[0])) {
    options = { ...args[0] };
  } else {
    options = {};
    if (args.length > 0 && args[0] !== undefined && args[0] !== null) options.port = args[0];
    if (typeof args[1] === 'number') options.backlog = args[1];
    if (typeof args[2] === 'number') options.backlog = args[2];
  }
  if (options.path !== undefined || options.fd !== undefined || options.handle !== undefined) {
    return callback ? listen.call(this, options, callback) : listen.call(this, options);
  }
  if (typeof options.port === 'string' && /^\d+$/.test(options.port)) options.port = Number(options.port);
  if (options.port === undefined) options.port = 0;
  options.host = '127.0.0.1';
  options.ipv6Only = false;
  this.once('listening', () => {
    const address = this.address();
    if (address && typeof address === 'object') process.stdout.write(`KESTRO_LISTENING ${address.port}\n`);
  });
  return callback ? listen.call(this, options, callback) : listen.call(this, options);
};
