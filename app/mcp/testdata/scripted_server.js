// A scripted MCP server over standard input and output, for the stdio transport's tests.
//
//   node scripted_server.js [mode]
//
// Modes:
//   normal        answers "initialize", "tools/list" and the tools below; exits when its input ends
//   silent        reads everything and never answers
//   stdout-closed closes its output at once but stays alive, with a grandchild in its group
//   stdin-closed  closes its input at once, answers nothing and stays alive
//   deaf          answers like normal, ignores SIGTERM and the end of its input
//   wrong-id      answers every request with another id (and once with a text id)
//   many N        answers like normal, with N tools
//   deaf-tree F   answers like deaf, with a grandchild in a session of its own that ignores
//                 SIGTERM too; writes "<own pid> <grandchild pid>" to the file F once it runs
//   orphan F      answers like deaf, after starting a child that starts a grandchild in a session
//                 of its own (ignoring SIGTERM) and exits; writes "<own pid> <grandchild pid>"
//                 to F once the child has exited
//
// Tools of the normal and deaf modes:
//   echo   {"message"}         text "Echo: " + message
//   env                        the environment as JSON text
//   args                       the arguments it received as JSON text
//   never                      no answer at all
//   late                       its answer after 100 ms
//   fail                       a result with isError true and no content
//   mixed                      text "one", an image, text "two"
//   noise                      before its answer: garbage, an empty line, a notification, a
//                              server request, a text-id answer and an answer for id 999999
//   split                      its answer in three writes
//   pair   {"other"}           its own answer and the one for id `other` in one write
//   crlf                       its answer ending in CR LF
//   exit                       exits at once without answering
//   rpcerror                   a JSON-RPC error -32001 "scripted failure"
//   heard                      the notifications it has received so far, as JSON text
'use strict';
const { spawn } = require('child_process');
const readline = require('readline');

const mode = process.argv[2] || 'normal';
const write = (object) => process.stdout.write(JSON.stringify(object) + '\n');
const result = (id, value) => write({ jsonrpc: '2.0', id, result: value });
const text = (value) => ({ type: 'text', text: value });

if (mode === 'stdout-closed') {
  spawn('sleep', ['300'], { stdio: 'ignore' });
  process.stdout.destroy();
  require('fs').closeSync(1);
  process.stdin.resume();
  process.stdin.on('end', () => {});
  setInterval(() => {}, 1000);
  return;
}
if (mode === 'stdin-closed') {
  process.stdin.destroy();
  require('fs').closeSync(0);
  setInterval(() => {}, 1000);
  return;
}
if (mode === 'deaf' || mode === 'deaf-tree' || mode === 'orphan') {
  process.on('SIGTERM', () => {});
  setInterval(() => {}, 1000);
}
// A process that ignores SIGTERM and lives until killed, in a session of its own.
const stubborn = "process.on('SIGTERM', () => {}); setInterval(() => {}, 1000);";
if (mode === 'deaf-tree') {
  const grandchild = spawn(process.execPath, ['-e', stubborn], { detached: true, stdio: 'ignore' });
  grandchild.unref();
  require('fs').writeFileSync(process.argv[3], process.pid + ' ' + grandchild.pid);
}
if (mode === 'orphan') {
  // The child starts the grandchild, reports its pid and leaves.
  const starter = "const c = require('child_process').spawn(process.execPath, ['-e', " + JSON.stringify(stubborn) +
    "], { detached: true, stdio: 'ignore' }); c.unref(); process.stdout.write(String(c.pid));";
  const child = spawn(process.execPath, ['-e', starter], { stdio: ['ignore', 'pipe', 'ignore'] });
  let grandchildPid = '';
  child.stdout.on('data', (chunk) => { grandchildPid += chunk; });
  child.on('exit', () => require('fs').writeFileSync(process.argv[3], process.pid + ' ' + grandchildPid));
}

let tools = [
  { name: 'echo', description: 'Echoes the message', inputSchema: { type: 'object', properties: { message: { type: 'string' } } } },
  { name: 'env', inputSchema: {} },
  { name: 'args', description: '',
    inputSchema: { type: 'object', properties: { n: { type: 'integer' }, flag: { type: 'boolean' }, list: { type: 'array' } } } },
];

if (mode === 'many') {
  tools = [];
  for (let i = 0; i < Number(process.argv[3]); ++i) tools.push({ name: 'tool' + i, inputSchema: { type: 'object' } });
}
const heard = [];

function call(id, name, args) {
  switch (name) {
    case 'heard': return result(id, { content: [text(JSON.stringify(heard))] });
    case 'echo': return result(id, { content: [text('Echo: ' + args.message)] });
    case 'env': return result(id, { content: [text(JSON.stringify(process.env))] });
    case 'args': return result(id, { content: [text(JSON.stringify(args))] });
    case 'never': return;
    case 'late': return setTimeout(() => result(id, { content: [text('late')] }), 100);
    case 'fail': return result(id, { content: [], isError: true });
    case 'mixed': return result(id, { content: [text('one'), { type: 'image', data: 'AA==', mimeType: 'image/png' }, text('two')] });
    case 'noise':
      process.stdout.write('not json\n\n');
      write({ jsonrpc: '2.0', method: 'notifications/progress', params: { progress: 1 } });
      write({ jsonrpc: '2.0', id: 77, method: 'roots/list' });
      write({ jsonrpc: '2.0', id: String(id), result: { content: [text('text id')] } });
      write({ jsonrpc: '2.0', id: 999999, result: { content: [text('nobody')] } });
      return result(id, { content: [text('after noise')] });
    case 'split': {
      const line = JSON.stringify({ jsonrpc: '2.0', id, result: { content: [text('split')] } }) + '\n';
      const third = Math.floor(line.length / 3);
      process.stdout.write(line.slice(0, third));
      setTimeout(() => process.stdout.write(line.slice(third, 2 * third)), 20);
      setTimeout(() => process.stdout.write(line.slice(2 * third)), 40);
      return;
    }
    case 'pair':
      return process.stdout.write(
        JSON.stringify({ jsonrpc: '2.0', id, result: { content: [text('first')] } }) + '\n' +
        JSON.stringify({ jsonrpc: '2.0', id: args.other, result: { content: [text('second')] } }) + '\n');
    case 'crlf':
      return process.stdout.write(JSON.stringify({ jsonrpc: '2.0', id, result: { content: [text('crlf')] } }) + '\r\n');
    case 'exit': return process.exit(0);
    case 'rpcerror': return write({ jsonrpc: '2.0', id, error: { code: -32001, message: 'scripted failure' } });
    default: return write({ jsonrpc: '2.0', id, error: { code: -32602, message: 'Unknown tool: ' + name } });
  }
}

let textIdSent = false;
function answer(message) {
  if (message.id === undefined || message.id === null) {  // a notification
    heard.push(message);
    return;
  }
  if (mode === 'silent') return;
  if (mode === 'wrong-id') {
    if (!textIdSent) {
      textIdSent = true;
      write({ jsonrpc: '2.0', id: 'x' + message.id, result: { tools: [] } });
    }
    return result(message.id + 1000, { tools: [] });
  }
  switch (message.method) {
    case 'initialize':
      return result(message.id, { protocolVersion: '2024-11-05', capabilities: { tools: {} },
                                  serverInfo: { name: 'scripted', version: '1.0.0' } });
    case 'tools/list': return result(message.id, { tools });
    case 'tools/call': return call(message.id, message.params.name, message.params.arguments || {});
    default: return write({ jsonrpc: '2.0', id: message.id, error: { code: -32601, message: 'Method not found' } });
  }
}

const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => {
  let message;
  try { message = JSON.parse(line); } catch { return; }
  answer(message);
});
input.on('close', () => {
  if (mode !== 'deaf' && mode !== 'deaf-tree' && mode !== 'orphan') process.exit(0);
});
