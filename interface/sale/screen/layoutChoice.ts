// Which of the two sale screen layouts stands: the quick one when the settings ask for it, except
// on a touch device outside the desktop shell, where the docked panel leaves no room for the cart.

export const usesQuickLayout = (layout: unknown, desktop: boolean, coarse: boolean): boolean => layout === 'quick' && (desktop || !coarse);
