/*
 * Controller report protocol: the constants that the host program, the controller emulator and the
 * plain-C libraries share. Plain C (C99 and C++), no code beyond a few inline look-ups.
 *
 * Every report is handled as a 64-byte record. Byte 0 is the report-ID slot (0 on output, not
 * interpreted on input), byte 1 the code, bytes 2..63 the payload. Multi-byte fields are little-endian.
 * The QOR_<REPORT>_* names below are byte offsets into that record.
 */
#ifndef QOR_PROTOCOL_H
#define QOR_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Device identity and framing ------------------------------------------------------------- */

#define QOR_USB_VID 0x0462u
#define QOR_USB_PID 0x573Cu

#define QOR_REPORT_SIZE 64 /* one record */
#define QOR_REPORT_CODE_OFFSET 1

/* 67-byte stream frame of the serial and TCP links: AA 55, the 64-byte record, 55. */
#define QOR_FRAME_SIZE 67
#define QOR_FRAME_HEAD0 0xAAu
#define QOR_FRAME_HEAD1 0x55u
#define QOR_FRAME_TRAILER 0x55u

/* ---- Report codes ---------------------------------------------------------------------------- */

enum QorReportCode {
    QOR_CODE_LASER_SET = 17,    /* 0x11 host -> controller: laser test output */
    QOR_CODE_STATUS_18 = 18,    /* 0x12 controller -> host: stored, not interpreted */
    QOR_CODE_GET_INFO = 21,     /* 0x15 information request / answer */
    QOR_CODE_FLASH_ERASE = 22,  /* 0x16 firmware update: erase a region */
    QOR_CODE_FLASH_WRITE = 23,  /* 0x17 firmware update: one 56-byte block */
    QOR_CODE_SPEED_TEST = 24,   /* 0x18 link speed test ping-pong */
    QOR_CODE_ENTER_BOOT = 25,   /* 0x19 restart into the boot loader */
    QOR_CODE_TRACKER = 31,      /* 0x1F tracker status request / answer */
    QOR_CODE_RESTART = 32,      /* 0x20 restart the controller (boot loader: start the application) */
    QOR_CODE_USB_TUNING_Y = 33, /* 0x21 Y tuning table chunk */
    QOR_CODE_PRINT_DATA = 34,   /* 0x22 print data request / answer */
    QOR_CODE_PRINT_CTRL = 35,   /* 0x23 print start, stop, acknowledge and end */
    QOR_CODE_SET_X = 36,        /* 0x24 X settings and motion / X status */
    QOR_CODE_SET_Y = 37,        /* 0x25 Y settings and motion / Y status */
    QOR_CODE_SET_PARAM = 38,    /* 0x26 general parameters and one pin entry */
    QOR_CODE_USB_TUNING_X = 39  /* 0x27 X tuning table chunk */
};

/* ---- LASER_SET (17), host -> controller ------------------------------------------------------ */

#define QOR_LASER_POWER 4     /* int16: percent of full power, 0 = off */
#define QOR_LASER_FREQUENCY 8 /* int32: PWM frequency in Hz */

/* ---- GET_INFO (21) --------------------------------------------------------------------------- */

#define QOR_INFO_MODE 3          /* uint8: 0 = application runs, 1 = boot loader runs */
#define QOR_INFO_APP_VERSION 16  /* uint32 */
#define QOR_INFO_BOOT_VERSION 20 /* uint32 */
#define QOR_INFO_APP_ID 24       /* 4 x uint32: identity words of the application image */
#define QOR_INFO_BOOT_ID 40      /* 4 x uint32: identity words of the boot-loader image */

#define QOR_MODE_APPLICATION 0
#define QOR_MODE_BOOT_LOADER 1

/* ---- Firmware update (22, 23) ---------------------------------------------------------------- */

#define QOR_ERASE_ADDRESS 4 /* uint32 */
#define QOR_ERASE_LENGTH 8  /* uint32 */

#define QOR_WRITE_LENGTH 3  /* uint8: data length, 56 */
#define QOR_WRITE_ADDRESS 4 /* uint32: address of the first data byte */
#define QOR_WRITE_DATA 8    /* 56 data bytes */
#define QOR_WRITE_BLOCK_SIZE 56

/* Flash layout of the controller. */
#define QOR_FLASH_BASE 0x08000000u
#define QOR_FLASH_SIZE 0x10000u
#define QOR_APP_REGION_START 0x08000000u
#define QOR_APP_REGION_LENGTH 0x8000u
#define QOR_BOOT_REGION_START 0x08008000u
#define QOR_BOOT_REGION_LENGTH 0x8000u
/* Identity block: 16 identity bytes (four uint32 words) followed by a uint32 version. */
#define QOR_APP_ID_BLOCK_ADDRESS 0x08007FECu
#define QOR_BOOT_ID_BLOCK_ADDRESS 0x0800FFE8u
#define QOR_ID_BLOCK_SIZE 20
#define QOR_ID_WORDS 4

/* ---- Tracker status (31), controller -> host ------------------------------------------------- */

#define QOR_TRACK_POSITION 4 /* int32: X position */
#define QOR_TRACK_PERIOD 8   /* uint16: step period in microseconds */
#define QOR_TRACK_POWER 10   /* int16: drive power in 1/50 percent */

/* ---- Tuning tables (33 Y, 39 X) -------------------------------------------------------------- */

#define QOR_TUNING_COUNT 4  /* uint16: values sent so far, this chunk included */
#define QOR_TUNING_VALUES 6 /* up to 25 int16 values */
#define QOR_TUNING_CHUNK_VALUES 25

/* ---- PRINT_DATA (34) ------------------------------------------------------------------------- */

/* Controller's request */
#define QOR_PDATA_HOLD 2          /* uint8: 0 = send the next piece, other = do not advance */
#define QOR_PDATA_BUFFER_LEVEL 3  /* uint8: pieces in the data buffer, 0..30 */
#define QOR_PDATA_PROGRESS 4      /* int32: rows done */
#define QOR_PDATA_SPEED_SAMPLE 12 /* uint16: X step period in microseconds */
#define QOR_PDATA_QUEUE_FREE 16   /* int8: free places in the row position queue, 0..10 */
/* Host's answer */
#define QOR_PDATA_END_OF_DATA 2 /* uint8: 1 = image exhausted, bytes 20..63 carry nothing */
#define QOR_PDATA_ROW_Y 8       /* int32: machine Y of a row */
#define QOR_PDATA_SPEED 12      /* uint16: print speed value */
#define QOR_PDATA_POWER 14      /* int16: laser power, percent */
#define QOR_PDATA_ROW_VALID 16  /* uint8: 1 = byte 8 carries a new row position */
#define QOR_PDATA_PIECE 20      /* 44 bytes of the bit stream */
#define QOR_PDATA_PIECE_SIZE 44

#define QOR_PRINT_BUFFER_PIECES 30
#define QOR_PRINT_ROW_QUEUE 10

/* ---- PRINT_CTRL (35) ------------------------------------------------------------------------- */

#define QOR_PCTRL_POWER 6      /* int16: laser power, percent */
#define QOR_PCTRL_START_X 8    /* int32: machine X of image column 0 */
#define QOR_PCTRL_START_Y 12   /* int32: machine Y of the bottom row */
#define QOR_PCTRL_WIDTH 16     /* int32: image width in machine steps */
#define QOR_PCTRL_RUN_UP 20    /* int32: run-up (acceleration) distance */
#define QOR_PCTRL_STATUS 24    /* uint8: command / status */
#define QOR_PCTRL_SCALE 25     /* uint8: bits per machine step, at least 1 */
#define QOR_PCTRL_HEIGHT 28    /* int32: image height in rows */
#define QOR_PCTRL_MAX_POWER 32 /* int16 */
#define QOR_PCTRL_SPEED 34     /* int16: print speed value */
#define QOR_PCTRL_KP 36        /* uint8 */
#define QOR_PCTRL_KI 37        /* uint8 */

enum QorPrintStatus {
    QOR_PRINT_START = 0, /* host: start; controller: accepted */
    QOR_PRINT_DONE = 1,  /* print completed */
    QOR_PRINT_GENERAL_ERROR = 2,
    QOR_PRINT_STOP = 3, /* host: stop request; controller: canceled */
    QOR_PRINT_Y_ERROR = 4,
    QOR_PRINT_X_ERROR = 5,
    QOR_PRINT_USB_DISCONNECTED = 8
};

/* ---- SET_X (36) ------------------------------------------------------------------------------ */

#define QOR_SETX_ALWAYS_ONE 2    /* uint8 */
#define QOR_SETX_TRACK_START 4   /* int32 */
#define QOR_SETX_TRACK_END 8     /* int32 */
#define QOR_SETX_TARGET 12       /* int32 */
#define QOR_SETX_DRIVE_POWER 16  /* int16: 0..5000 */
#define QOR_SETX_SPEED 18        /* uint16 */
#define QOR_SETX_POWER_STEP 20   /* uint8 */
#define QOR_SETX_DRIVER 21       /* uint8 */
#define QOR_SETX_TRACKER 22      /* uint8: 1 = tracker runs */
#define QOR_SETX_GO 23           /* uint8 */
#define QOR_SETX_POSITION 24     /* int32, controller */
#define QOR_SETX_SPEED_SAMPLE 28 /* uint16, controller: step period in microseconds */
#define QOR_SETX_KP 34
#define QOR_SETX_KI 35
#define QOR_SETX_KP_POS 36
#define QOR_SETX_RESET 37
#define QOR_SETX_ENC_POLARITY 38
#define QOR_SETX_PWM_POLARITY 39
#define QOR_SETX_DIR_POLARITY 40
#define QOR_SETX_MODE 41
#define QOR_SETX_ACCEL 42      /* int16 */
#define QOR_SETX_MIN_PERIOD 44 /* int16 */
#define QOR_SETX_STEPPER_ENABLE 46
#define QOR_SETX_BRIDGE_ENABLE 47
#define QOR_SETX_CONTINUOUS 48 /* uint8: 0 none, 1 larger X, 2 smaller X */

/* ---- SET_Y (37) ------------------------------------------------------------------------------ */

#define QOR_SETY_POSITION 4    /* int32, controller */
#define QOR_SETY_GO 8          /* uint8 */
#define QOR_SETY_TARGET 12     /* int32 */
#define QOR_SETY_MAX_PERIOD 16 /* int16 */
#define QOR_SETY_MIN_PERIOD 18 /* int16 */
#define QOR_SETY_ACCEL 20      /* int16 */
#define QOR_SETY_DIR_RISE 22
#define QOR_SETY_STEP_FWD 23
#define QOR_SETY_ENABLE 24
#define QOR_SETY_CONTINUOUS 25 /* uint8: 0 none, 1 larger Y, 2 smaller Y */
#define QOR_SETY_READY 26      /* uint8, controller: 1 = ready for a jog step */
#define QOR_SETY_RESET 27

#define QOR_MOTION_NONE 0
#define QOR_MOTION_POSITIVE 1
#define QOR_MOTION_NEGATIVE 2

/* ---- SET_PARAM (38) -------------------------------------------------------------------------- */

#define QOR_PARAM_LIGHT1 4 /* int16: 0..100 */
#define QOR_PARAM_LIGHT2 6 /* int16: 0..100 */
#define QOR_PARAM_LED_INVERT 10
#define QOR_PARAM_LED_PHASE 11
#define QOR_PARAM_LASER_FREQUENCY 12 /* int32, Hz */
#define QOR_PARAM_PIN_INDEX 16       /* uint8: 0..21 */
#define QOR_PARAM_PIN_ENTRY 17       /* 6 bytes: port, pin, mode, output, pull, used */
#define QOR_PIN_ENTRY_SIZE 6
#define QOR_PIN_COUNT 22

/* ---- Little-endian field access ------------------------------------------------------------- */

static inline uint32_t qor_get_u32(const uint8_t* r, size_t off) {
    return (uint32_t)r[off] | ((uint32_t)r[off + 1] << 8) | ((uint32_t)r[off + 2] << 16) |
           ((uint32_t)r[off + 3] << 24);
}
static inline int32_t qor_get_i32(const uint8_t* r, size_t off) {
    return (int32_t)qor_get_u32(r, off);
}
static inline uint16_t qor_get_u16(const uint8_t* r, size_t off) {
    return (uint16_t)(r[off] | (r[off + 1] << 8));
}
static inline int16_t qor_get_i16(const uint8_t* r, size_t off) {
    return (int16_t)qor_get_u16(r, off);
}
static inline void qor_put_u32(uint8_t* r, size_t off, uint32_t v) {
    r[off] = (uint8_t)v;
    r[off + 1] = (uint8_t)(v >> 8);
    r[off + 2] = (uint8_t)(v >> 16);
    r[off + 3] = (uint8_t)(v >> 24);
}
static inline void qor_put_i32(uint8_t* r, size_t off, int32_t v) {
    qor_put_u32(r, off, (uint32_t)v);
}
static inline void qor_put_u16(uint8_t* r, size_t off, uint16_t v) {
    r[off] = (uint8_t)v;
    r[off + 1] = (uint8_t)(v >> 8);
}
static inline void qor_put_i16(uint8_t* r, size_t off, int16_t v) {
    qor_put_u16(r, off, (uint16_t)v);
}

/* ---- Microcontroller identities -------------------------------------------------------------- */

/*
 * Known microcontroller models. Each image (application or boot loader) carries four identity words:
 * the first names the model, the other three are constants fixed per model and role. Firmware images
 * for a model carry exactly these words in their identity block; the controller reports the words of
 * the images it holds.
 */
typedef struct QorMcuIdentity {
    uint32_t model;              /* first identity word */
    const char* name;            /* name shown to the user and used for pin-profile selection */
    uint32_t app[QOR_ID_WORDS];  /* application image identity, app[0] == model */
    uint32_t boot[QOR_ID_WORDS]; /* boot-loader image identity, boot[0] == model */
} QorMcuIdentity;

#define QOR_MCU_COUNT 5
#define QOR_MCU_UNKNOWN_NAME "Unknown MCU"

/* The table in its fixed order (the order in which names are looked up). *count receives its size. */
static inline const QorMcuIdentity* qor_mcu_identities(size_t* count) {
    static const QorMcuIdentity table[QOR_MCU_COUNT] = {
        {0x10300000u,
         "STM32F103C8Tx",
         {0x10300000u, 0x514F5241u, 0xF1030C08u, 0x0A5C0001u},
         {0x10300000u, 0x514F5242u, 0xF1030C08u, 0x0B5C0001u}},
        {0x43100000u,
         "STM32G431CBTx",
         {0x43100000u, 0x514F5241u, 0x64310CB0u, 0x0A5C0002u},
         {0x43100000u, 0x514F5242u, 0x64310CB0u, 0x0B5C0002u}},
        {0x431A0000u,
         "STM32G431CBTx ALT",
         {0x431A0000u, 0x514F5241u, 0x64310CBAu, 0x0A5C0003u},
         {0x431A0000u, 0x514F5242u, 0x64310CBAu, 0x0B5C0003u}},
        {0x40100000u,
         "STM32F401Cx",
         {0x40100000u, 0x514F5241u, 0xF4010C00u, 0x0A5C0004u},
         {0x40100000u, 0x514F5242u, 0xF4010C00u, 0x0B5C0004u}},
        {0x41100000u,
         "STM32F411CEUx",
         {0x41100000u, 0x514F5241u, 0xF4110CE0u, 0x0A5C0005u},
         {0x41100000u, 0x514F5242u, 0xF4110CE0u, 0x0B5C0005u}},
    };
    if (count) {
        *count = QOR_MCU_COUNT;
    }
    return table;
}

/* The model whose first identity word is `model`, or NULL. */
static inline const QorMcuIdentity* qor_mcu_by_model(uint32_t model) {
    size_t n = 0;
    const QorMcuIdentity* t = qor_mcu_identities(&n);
    for (size_t i = 0; i < n; ++i) {
        if (t[i].model == model) {
            return &t[i];
        }
    }
    return NULL;
}

/*
 * Name of the microcontroller from the reported identities (each four words; either may be NULL):
 * model by model in table order, the first whose boot-loader or application identity equals the
 * reported one gives the name; QOR_MCU_UNKNOWN_NAME when none does. Never returns NULL.
 */
static inline const char* qor_mcu_name(const uint32_t* app_id, const uint32_t* boot_id) {
    size_t n = 0;
    const QorMcuIdentity* t = qor_mcu_identities(&n);
    for (size_t i = 0; i < n; ++i) {
        if ((boot_id && memcmp(boot_id, t[i].boot, sizeof t[i].boot) == 0) ||
            (app_id && memcmp(app_id, t[i].app, sizeof t[i].app) == 0)) {
            return t[i].name;
        }
    }
    return QOR_MCU_UNKNOWN_NAME;
}

#ifdef __cplusplus
}
#endif

#endif /* QOR_PROTOCOL_H */
