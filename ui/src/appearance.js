// The dark / light / system theme choice, kept in local storage. The root
// element carries the resolved theme; "system" follows the OS setting live.
export const APPEARANCE_KEY = 'quellmar.appearance.v1';
const CHOICES = [
  { value: 'dark', name: 'Dark', icon: 'moon' },
  { value: 'light', name: 'Light', icon: 'sun' },
  { value: 'system', name: 'System', icon: 'monitor' },
];

function readStored() {
  try {
    const value = window.localStorage.getItem(APPEARANCE_KEY);
    return CHOICES.some((choice) => choice.value === value) ? value : 'dark';
  } catch {
    return 'dark';
  }
}

export class AppearanceController {
  constructor(rerender) {
    this.rerender = rerender;
    this.preference = 'dark';
    this.opened = false;
    this.system = window.matchMedia('(prefers-color-scheme: light)');
    this.preference = readStored();
    this.apply();
    this.system.addEventListener('change', () => {
      if (this.preference === 'system') this.apply();
    });
  }

  resolved() {
    if (this.preference === 'system') return this.system.matches ? 'light' : 'dark';
    return this.preference;
  }

  apply() {
    const root = document.documentElement;
    const theme = this.resolved();
    root.dataset.theme = theme;
    root.dataset.themePreference = this.preference;
    root.style.colorScheme = theme;
  }

  choose(value) {
    this.preference = value;
    this.apply();
    try {
      window.localStorage.setItem(APPEARANCE_KEY, value);
    } catch {
      // Storage refused: the choice lasts for this page only.
    }
    this.rerender();
    this.focusOption(value);
  }

  focusOption(value) {
    document.querySelector(`[data-theme-choice="${value}"]`)?.focus({ preventScroll: true });
  }

  focusToggle() {
    document.getElementById('appearance-toggle')?.focus({ preventScroll: true });
  }

  render(icon) {
    const current = CHOICES.find((choice) => choice.value === this.preference);
    const options = this.opened
      ? `<div class="appearance-options" id="appearance-options" role="group" aria-label="Appearance">
          <p class="appearance-line">Make it feel like you.</p>
          ${CHOICES.map((choice) => `<button type="button" class="appearance-option${choice.value === this.preference ? ' selected' : ''}"
            data-theme-choice="${choice.value}" aria-pressed="${choice.value === this.preference}">${icon(choice.icon)}<span>${choice.name}</span></button>`).join('')}
        </div>`
      : '';
    return `<div class="appearance" id="appearance">
      ${options}
      <button type="button" class="appearance-toggle" id="appearance-toggle" aria-expanded="${this.opened}" aria-controls="appearance-options">
        ${icon(current.icon)}<span class="appearance-word">Appearance</span><small>${current.name}</small>
      </button>
    </div>`;
  }

  bind(root) {
    const control = root.querySelector('#appearance');
    if (!control) return;
    control.addEventListener('click', (event) => {
      const option = event.target.closest('[data-theme-choice]');
      if (option) {
        this.choose(option.dataset.themeChoice);
        return;
      }
      if (event.target.closest('#appearance-toggle')) {
        this.opened = !this.opened;
        this.rerender();
        if (this.opened) this.focusOption(this.preference);
        else this.focusToggle();
      }
    });
    control.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && this.opened && event.target.closest('#appearance-options')) {
        event.preventDefault();
        this.opened = false;
        this.rerender();
        this.focusToggle();
      }
    });
  }
}
