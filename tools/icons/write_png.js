// candyworks-icons' one call into node: writes straight RGBA pixels as a PNG, deflated by node's
// zlib. Linked with --js-library.

mergeInto(LibraryManager.library, {
  candyworks_write_png: function (file, rgba, width, height) {
    const fs = require('fs');
    const zlib = require('zlib');
    const crcTable = new Int32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c;
    }
    const crc = function (bytes) {
      let c = -1;
      for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
      return (c ^ -1) >>> 0;
    };
    const chunk = function (type, body) {
      const out = Buffer.alloc(12 + body.length);
      out.writeUInt32BE(body.length, 0);
      out.write(type, 4, 'latin1');
      body.copy(out, 8);
      out.writeUInt32BE(crc(out.subarray(4, 8 + body.length)), 8 + body.length);
      return out;
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8;  // bits a channel
    header[9] = 6;  // RGBA
    const stride = width * 4;
    const raw = Buffer.alloc((stride + 1) * height);
    const pixels = HEAPU8.subarray(rgba, rgba + stride * height);
    for (let y = 0; y < height; y++) {
      raw[y * (stride + 1)] = 0;  // no filter
      raw.set(pixels.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
    }
    const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                               chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
                               chunk('IEND', Buffer.alloc(0))]);
    try {
      fs.writeFileSync(UTF8ToString(file), png);
      return 1;
    } catch (e) {
      console.error(e.message);
      return 0;
    }
  },
});
