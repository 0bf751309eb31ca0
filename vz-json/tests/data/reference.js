// The same as reference.py, with Node's JSON.parse.
const lines = require('fs').readFileSync(0, 'latin1').split('\n');
if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const encoder = new TextEncoder();
const out = [];
function hasLone(s) {
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) {
      const d = s.charCodeAt(i + 1);
      if (!(d >= 0xdc00 && d <= 0xdfff)) return true;
      i++;
    } else if (c >= 0xdc00 && c <= 0xdfff) {
      return true;
    }
  }
  return false;
}
function bitsHex(f) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, f === 0 ? 0 : f);
  let s = '';
  for (let i = 0; i < 8; i++) s += view.getUint8(i).toString(16).padStart(2, '0');
  return s;
}
function textHex(s) {
  return 'x' + Buffer.from(encoder.encode(s)).toString('hex');
}
for (const line of lines) {
  let value;
  try {
    const text = decoder.decode(Buffer.from(line.trim(), 'hex'));
    value = JSON.parse(text);
  } catch (e) {
    out.push('R');
    continue;
  }
  const nums = [];
  const texts = [];
  const flags = { lone: 0, inf: 0 };
  const walk = (v, depth) => {
    if (v === null || typeof v === 'boolean') return depth;
    if (typeof v === 'number') {
      if (!Number.isFinite(v)) flags.inf = 1;
      else nums.push(bitsHex(v));
      return depth;
    }
    if (typeof v === 'string') {
      if (hasLone(v)) flags.lone = 1;
      else texts.push(textHex(v));
      return depth;
    }
    let deepest = depth + 1;
    if (Array.isArray(v)) {
      for (const item of v) deepest = Math.max(deepest, walk(item, depth + 1));
    } else {
      for (const k of Object.keys(v)) {
        walk(k, depth + 1);
        deepest = Math.max(deepest, walk(v[k], depth + 1));
      }
    }
    return deepest;
  };
  let depth;
  try {
    depth = walk(value, 0);
  } catch (e) {
    out.push('R');
    continue;
  }
  out.push(['A', depth, flags.lone, flags.inf, nums.sort().join(',') || '-', texts.sort().join(',') || '-'].join(' '));
}
process.stdout.write(out.join('\n') + '\n');
