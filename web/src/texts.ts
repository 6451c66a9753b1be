// Every text the user sees, in one place. Views take their words from here
// and never write a user-visible word of their own.

export const texts = {
  productName: 'Quillora',

  typoLevel: {
    title: 'ระดับพิมพ์ผิด',
    offline_only: {
      label: 'Low',
      engine: 'Offline',
      hint: 'ลืมเปลี่ยนแป้น สระ/วรรณยุกต์หลุด • เร็วสุด • ในเครื่อง 100%',
    },
    ollama_fast: {
      label: 'Medium',
      engine: 'AI ในเครื่อง (เบา)',
      hint: 'แก้คำผิดทั่วไป • เบา RAM (1.5 GB) • ในเครื่อง 100%',
    },
    ollama_smart: {
      label: 'High',
      engine: 'AI แม่นไทย',
      hint: 'ผิดหลายคำ/คำติดกัน • แม่นไทยสูง (RAM 3.2 GB) • ในเครื่อง 100%',
    },
    gemini_api: {
      label: 'Max',
      engine: 'Gemini',
      hint: 'เพี้ยนหนัก อ่านแทบไม่ออก • ฉลาดสุด • ส่งไป Google',
    },
  },

  maxWarning: {
    title: 'โหมด Max ส่งข้อความไป Google Gemini',
    body: 'ตั้งแต่เปิดโหมดนี้ คำที่คุณพิมพ์และข้อความที่กดให้แก้จะถูกส่งออกจากเครื่องไปให้ Google Gemini ประมวลผล',
    bullets: [
      'อย่าใช้กับรหัสผ่าน ข้อมูลส่วนตัว หรือข้อมูลลับของงาน',
      'เดาคำยังทำในเครื่องเหมือนเดิม',
      'อยากให้อยู่ในเครื่อง 100% ให้ใช้ Low, Medium หรือ High',
    ],
    cancel: 'ยกเลิก',
    confirm: 'เข้าใจแล้ว ใช้ Max',
  },

  theme: {
    group: 'ธีม',
    light: 'Light',
    dark: 'Dark',
    system: 'ตามระบบ',
  },

  main: {
    tagline: 'พิมพ์ไทยตามฟีล ไม่ต้องเป๊ะ เพราะ AI แก้ให้',
  },

  quickPanel: {
    auto: 'Auto',
    prediction: 'เดาคำ',
    predictionTooltip: 'เติมคำที่กำลังพิมพ์ กด Tab เพื่อรับ',
    keyboard: 'แป้นไทย',
    on: 'เปิดอยู่',
    off: 'ปิดอยู่',
    shown: 'แสดงอยู่',
    hidden: 'ซ่อนอยู่',
    openMain: 'เปิด Quillora',
    quit: 'ออก',
  },

  keymap: {
    shiftBadge: 'SHIFT ',
    on: 'ON',
    off: 'OFF',
    opacity: 'โปร่งใส',
    opacityTooltip: 'ความโปร่งใส',
    shortcut: '⌘⇧K',
    close: 'ปิดแป้นพิมพ์',
    closeTooltip: 'ปิดแป้นพิมพ์ (⌘⇧K)',
    shiftKey: '⇧ Shift',
    grip: 'ลากเพื่อย่อขยาย',
  },

  separator: ' · ',

  keyCaps: {
    tab: 'tab',
    cmd: '⌘',
    ctrl: '⌃',
    option: '⌥',
    shift: '⇧',
  },
} as const;
