// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import { ToastProvider } from '../../foundation/ui/Toasts';
import type { VfdConfig } from '../../foundation/values/settings';
import type { PortInfo } from './customerDisplay';
import { DETECT_STEP_MS, DisplaySettingsPanel, portLabel } from './DisplaySettingsPanel';
import type { DisplayFrame } from './displayFrame';
import { TEST_FRAME } from './displayFrame';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const usb: PortInfo = { name: 'COM3', kind: 'usb', vid: 0x67b, pid: 0x2303, product: 'USB-Serial Controller', manufacturer: 'Prolific' };
const pci: PortInfo = { name: 'COM1', kind: 'pci', vid: null, pid: null, product: null, manufacturer: null };

function fakeDriver(ports: PortInfo[] | Error = [usb, pci], failures: (string | null)[] = []) {
  const sent: { config: VfdConfig; frame: DisplayFrame }[] = [];
  return {
    sent,
    listDisplayPorts: vi.fn(async () => {
      if (ports instanceof Error) throw ports;
      return ports;
    }),
    sendNow: vi.fn(async (config: VfdConfig, frame: DisplayFrame) => {
      sent.push({ config, frame });
      const failure = failures.shift();
      if (failure) throw new Error(failure);
    }),
  };
}

/** The panel inside a dialog's unsaved copy; `saved()` is that copy. */
function mount(driver: ReturnType<typeof fakeDriver>, initial: VfdConfig) {
  let current = initial;
  function Host() {
    const [vfd, setVfd] = useState(initial);
    current = vfd;
    return <DisplaySettingsPanel vfd={vfd} onChange={setVfd} display={driver} />;
  }
  const view = render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      <ToastProvider>
        <Host />
      </ToastProvider>
    </LanguageProvider>,
  );
  return { view, copy: () => current };
}

const base: VfdConfig = { enabled: false, port: '', baud: 9600, protocol: 'epson', charset: 'cp866', width: 20, upper: false };
const flush = () => act(async () => await Promise.resolve());

describe('port labels', () => {
  it.each([
    [usb, 'COM3 · USB-Serial Controller · 067b:2303'],
    [{ ...usb, product: null, pid: null }, 'COM3 · Prolific · 067b:0000'],
    [pci, 'COM1'],
    [{ ...pci, kind: 'bluetooth' as const, name: 'COM9' }, 'COM9'],
  ])('%j', (port, want) => expect(portLabel(port)).toBe(want));
});

describe('DisplaySettingsPanel', () => {
  it('lists the ports; choosing one sets the port and switches the display on', async () => {
    const driver = fakeDriver();
    const { copy } = mount(driver, base);
    await flush();
    expect(screen.getByText('Табло покупателя')).toBeTruthy();
    fireEvent.click(screen.getByText('COM3 · USB-Serial Controller · 067b:2303'));
    expect(copy()).toMatchObject({ port: 'COM3', enabled: true });
    expect(screen.getByText('COM3 · USB-Serial Controller · 067b:2303').getAttribute('aria-pressed')).toBe('true');
    expect((document.querySelector('.display-port-input') as HTMLInputElement).value).toBe('');
    fireEvent.click(screen.getByTitle('Обновить порты'));
    await flush();
    expect(driver.listDisplayPorts).toHaveBeenCalledTimes(2);
  });

  it('shows the hint without ports, and the error toast when listing fails', async () => {
    mount(fakeDriver(new Error('udev: no access')), base);
    await flush();
    expect(screen.getByText('COM-порты не найдены. Проверьте, что табло подключено по USB')).toBeTruthy();
    expect(screen.getByText('Табло: udev: no access')).toBeTruthy();
  });

  it('a typed port is kept as typed and normalised on leaving the field', async () => {
    const { copy } = mount(fakeDriver(), { ...base, port: '/dev/ttyUSB0' });
    await flush();
    const input = document.querySelector('.display-port-input') as HTMLInputElement;
    expect(input.value).toBe('/dev/ttyUSB0');
    fireEvent.input(input, { target: { value: ' kom 4 ' } });
    expect(copy().port).toBe(' kom 4 ');
    fireEvent.blur(input, { target: { value: ' kom 4 ' } });
    expect(copy().port).toBe('COM4');
    expect(input.value).toBe('COM4');
  });

  it('speed, command set, charset and capitals; no charset for the LED display; no test without a port', async () => {
    const { copy } = mount(fakeDriver(), base);
    await flush();
    expect((screen.getByText('Проверить') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText('Подобрать') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('19200'));
    fireEvent.click(screen.getByText('Латиница'));
    fireEvent.click(screen.getByLabelText('Только заглавные буквы'));
    fireEvent.click(screen.getByText('DSP-800'));
    expect(copy()).toMatchObject({ baud: 19200, charset: 'latin', upper: true, protocol: 'dsp800' });
    fireEvent.click(screen.getByText('Цифры (LED)'));
    expect(screen.queryByText('Кодировка')).toBeNull();
    expect(screen.queryByText('Только заглавные буквы')).toBeNull();
  });

  it('the test sends the fixed frame with the edited settings, switches the display on and says so', async () => {
    const driver = fakeDriver([usb], [null, 'Порт COM3: Input/output error']);
    const { copy } = mount(driver, { ...base, port: 'COM3', baud: 4800 });
    await flush();
    fireEvent.click(screen.getByText('Проверить'));
    await flush();
    expect(driver.sent[0]).toEqual({ config: { ...base, port: 'COM3', baud: 4800 }, frame: TEST_FRAME });
    expect(copy().enabled).toBe(true);
    expect(screen.getByText('Отправлено на табло, табло включено — нажмите «Сохранить»')).toBeTruthy();
    fireEvent.click(screen.getByText('Проверить'));
    await flush();
    expect(screen.getByText('Табло: Порт COM3: Input/output error')).toBeTruthy();
  });

  it('detection shows each of the 16 pairs for 3 s and ends by itself', async () => {
    vi.useFakeTimers();
    const driver = fakeDriver([usb]);
    mount(driver, { ...base, port: 'COM3', upper: true });
    await flush();
    fireEvent.click(screen.getByText('Подобрать'));
    await flush();
    expect(screen.getByText('1/16 · ESC/POS (Epson) · cp866')).toBeTruthy();
    expect(screen.queryByText('Проверить')).toBeNull();
    for (let n = 2; n <= 16; n++) {
      await act(async () => void (await vi.advanceTimersByTimeAsync(DETECT_STEP_MS)));
    }
    expect(screen.getByText('16/16 · Цифры (LED) · cp866')).toBeTruthy();
    await act(async () => void (await vi.advanceTimersByTimeAsync(DETECT_STEP_MS)));
    expect(screen.getByText('Проверить')).toBeTruthy();
    expect(driver.sent.map((s) => `${s.config.protocol} ${s.config.charset} ${s.frame.l1} ${s.frame.amount}`)).toEqual([
      'epson cp866 1 epson cp866 1',
      'epson cp1251 2 epson cp1251 2',
      'epson latin 3 epson latin 3',
      'cd5220 cp866 4 cd5220 cp866 4',
      'cd5220 cp1251 5 cd5220 cp1251 5',
      'cd5220 latin 6 cd5220 latin 6',
      'aedex cp866 7 aedex cp866 7',
      'aedex cp1251 8 aedex cp1251 8',
      'aedex latin 9 aedex latin 9',
      'dsp800 cp866 10 dsp800 cp866 10',
      'dsp800 cp1251 11 dsp800 cp1251 11',
      'dsp800 latin 12 dsp800 latin 12',
      'plain cp866 13 plain cp866 13',
      'plain cp1251 14 plain cp1251 14',
      'plain latin 15 plain latin 15',
      'led cp866 16 led cp866 16',
    ]);
    expect(driver.sent.every((s) => s.config.upper === true && s.frame.l2 === TEST_FRAME.l2 && s.frame.lamp === 'total')).toBe(true);
  });

  it('"This" picks the pair on show; "Stop" ends without a change; leaving ends it', async () => {
    vi.useFakeTimers();
    const driver = fakeDriver([usb]);
    const { copy, view } = mount(driver, { ...base, port: 'COM3' });
    await flush();
    fireEvent.click(screen.getByText('Подобрать'));
    await flush();
    for (let n = 2; n <= 5; n++) await act(async () => void (await vi.advanceTimersByTimeAsync(DETECT_STEP_MS)));
    expect(screen.getByText('5/16 · CD5220 · cp1251')).toBeTruthy();
    fireEvent.click(screen.getByText('Этот'));
    expect(copy()).toMatchObject({ protocol: 'cd5220', charset: 'cp1251', enabled: true });
    expect(screen.getByText('Табло включено — нажмите «Сохранить»')).toBeTruthy();
    await act(async () => void (await vi.advanceTimersByTimeAsync(DETECT_STEP_MS * 3)));
    expect(driver.sent).toHaveLength(5);

    fireEvent.click(screen.getByText('Подобрать'));
    await flush();
    fireEvent.click(screen.getByText('Стоп'));
    await act(async () => void (await vi.advanceTimersByTimeAsync(DETECT_STEP_MS * 3)));
    expect(driver.sent).toHaveLength(6);
    expect(copy().protocol).toBe('cd5220');

    fireEvent.click(screen.getByText('Подобрать'));
    await flush();
    view.unmount();
    await act(async () => void (await vi.advanceTimersByTimeAsync(DETECT_STEP_MS * 3)));
    expect(driver.sent).toHaveLength(7);
  });

  it('an unplugged display ends the detection after the first pair with the port text', async () => {
    vi.useFakeTimers();
    const text = 'Порт COM3: No such file or directory (в системе нет ни одного COM-порта)';
    const driver = fakeDriver([usb], [text]);
    mount(driver, { ...base, port: 'COM3' });
    await flush();
    fireEvent.click(screen.getByText('Подобрать'));
    await flush();
    expect(screen.getByText(`Табло: ${text}`)).toBeTruthy();
    expect(screen.getByText('Подобрать')).toBeTruthy();
    await act(async () => void (await vi.advanceTimersByTimeAsync(DETECT_STEP_MS * 3)));
    expect(driver.sent).toHaveLength(1);
  });
});
